import { describe, expect, it } from 'vitest';
import type { FilePriority } from '../bridge/api';
import { buildFileTree } from './fileTree';
import { folderPriorities } from './folderPriority';

type Prio = FilePriority | undefined;
// `Show\S1\a`, `Show\S1\b`, `Show\S2\c`, `Show\d`: folders Show, S1, S2 (that order).
const names = ['Show\\S1\\a', 'Show\\S1\\b', 'Show\\S2\\c', 'Show\\d'];

describe('folderPriorities', () => {
  it.each<{ case: string; prios: Prio[]; included?: boolean[]; want: (FilePriority | null)[] }>([
    { case: 'all the same', prios: ['high', 'high', 'high', 'high'], want: ['high', 'high', 'high'] },
    { case: 'one sub-folder differs: it and the top are mixed', prios: ['low', 'high', 'normal', 'normal'], want: [null, null, 'normal'] },
    { case: 'sub-folders agree, a file of the top differs', prios: ['low', 'low', 'low', 'high'], want: [null, 'low', 'low'] },
    {
      case: 'records without a priority: wanted is normal, left out is skip',
      prios: [undefined, undefined, undefined, 'normal'],
      included: [true, true, false, true],
      want: [null, 'normal', 'skip'],
    },
  ])('$case', ({ prios, included, want }) => {
    const files = names.map((filename, id) => ({ id, filename, length: 1, priority: prios[id], included: included?.[id] ?? true }));
    const model = buildFileTree(files);
    expect(model.folders.map((f) => f.name)).toEqual(['Show', 'S1', 'S2']);
    expect(folderPriorities(model, (id) => files[id])).toEqual(want);
  });
});
