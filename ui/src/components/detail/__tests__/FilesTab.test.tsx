import { afterEach, describe, expect, it } from 'vitest';
import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { setTransport } from '../../../bridge';
import { getTexts } from '../../../i18n/texts';
import { fakeTransport } from '../../../test/fakeTransport';
import type { FileInfoItem } from '../../../types';
import { FilesTab } from '../FilesTab';

const t = getTexts('en');
const file = (id: number, filename: string, priority: FileInfoItem['priority']): FileInfoItem => ({
  id,
  filename,
  length: 10,
  progress_bytes: 0,
  included: priority !== 'skip',
  is_video: false,
  priority,
});

afterEach(() => setTransport(null));

describe('FilesTab folder priority', () => {
  it('shows Mixed for differing files and sets every file under the folder in one call', async () => {
    const fake = fakeTransport({ set_file_priorities: () => Promise.resolve(null) });
    setTransport(fake.transport);
    const files = [file(0, 'Pack\\A\\one', 'high'), file(1, 'Pack\\A\\two', 'high'), file(2, 'Pack\\three', 'skip')];
    render(<FilesTab t={t} torrentId={7} files={files} onEditFiles={() => {}} />);

    const pack = screen.getByRole('combobox', { name: 'Priority: Pack' }) as HTMLSelectElement;
    const a = screen.getByRole('combobox', { name: 'Priority: Pack\\A' }) as HTMLSelectElement;
    expect(pack.value).toBe('mixed');
    expect(pack.selectedOptions[0].textContent).toBe('Mixed');
    expect(a.value).toBe('high');

    fireEvent.change(pack, { target: { value: 'low' } });
    await waitFor(() => expect(fake.calls).toHaveLength(1));
    expect(fake.calls[0]).toEqual({ command: 'set_file_priorities', args: { id: 7, priorities: [[0, 'low'], [1, 'low'], [2, 'low']] } });
  });
});
