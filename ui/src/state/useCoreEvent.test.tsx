import { afterEach, describe, expect, it } from 'vitest';
import { act, renderHook, waitFor } from '@testing-library/react';
import { setTransport } from '../bridge';
import { fakeTransport } from '../test/fakeTransport';
import { useCoreEvent } from './useCoreEvent';

afterEach(() => setTransport(null));

describe('useCoreEvent', () => {
  it('calls the latest handler while mounted and lets go on unmount', async () => {
    const fake = fakeTransport({});
    setTransport(fake.transport);
    const got: string[] = [];
    const { result, rerender, unmount } = renderHook(
      ({ tag }) => useCoreEvent<number>('e', (n) => got.push(`${tag}${n}`)),
      { initialProps: { tag: 'a' } },
    );
    await waitFor(() => expect(result.current).toBe(true));
    act(() => fake.emit('e', 1));
    rerender({ tag: 'b' });
    act(() => fake.emit('e', 2));
    unmount();
    fake.emit('e', 3);
    expect(got).toEqual(['a1', 'b2']);
  });

  it('drops a subscription granted only after the component went away', async () => {
    const fake = fakeTransport({});
    let grant: () => void = () => {};
    const listen = fake.transport.listen;
    setTransport({
      ...fake.transport,
      listen: (event, cb) => new Promise((resolve) => (grant = () => resolve(listen(event, cb)))),
    });
    const got: unknown[] = [];
    const { unmount } = renderHook(() => useCoreEvent('e', (p) => got.push(p)));
    unmount();
    grant();
    // Let every pending promise settle.
    await new Promise((r) => setTimeout(r, 0));
    fake.emit('e', 1);
    expect(got).toEqual([]);
    await fake.transport.ready();
    expect(fake.readyCalls).toEqual([[]]);
  });
});
