import { afterEach, describe, expect, it } from 'vitest';
import { act, renderHook, waitFor } from '@testing-library/react';
import { setTransport } from '../bridge';
import { fakeTransport } from '../test/fakeTransport';
import { appConfig } from '../test/fixtures';
import { useConfigStore } from './useConfigStore';

const config = appConfig();

afterEach(() => setTransport(null));

describe('useConfigStore', () => {
  it('runs writes one after another, each over the record the last good one left', async () => {
    // Each update_config waits until the test answers it.
    const answers: ((fail?: string) => void)[] = [];
    const fake = fakeTransport({
      get_config: () => config,
      update_config: () =>
        new Promise((resolve, reject) => answers.push((fail) => (fail ? reject(fail) : resolve(null)))),
    });
    setTransport(fake.transport);
    const { result } = renderHook(() => useConfigStore());
    await act(() => result.current.loadConfig());
    const written = () => fake.calls.filter((c) => c.command === 'update_config').map((c) => c.args.config);

    const language = result.current.saveConfig({ language: 'es' });
    const sequential = result.current.saveConfig({ sequential_download: true });
    const failing = result.current.saveConfig({ theme: 'light' });
    const after = result.current.saveConfig({ close_to_tray: false });
    await waitFor(() => expect(answers).toHaveLength(1));
    expect(written()).toEqual([{ ...config, language: 'es' }]);

    answers[0]();
    await waitFor(() => expect(answers).toHaveLength(2));
    answers[1]();
    await waitFor(() => expect(answers).toHaveLength(3));
    answers[2]('disk full');
    await waitFor(() => expect(answers).toHaveLength(4));
    answers[3]();

    const both = { ...config, language: 'es', sequential_download: true };
    await expect(language).resolves.toEqual({ ...config, language: 'es' });
    await expect(sequential).resolves.toEqual(both);
    await expect(failing).rejects.toBe('disk full');
    // The refused theme is in no later record.
    await expect(after).resolves.toEqual({ ...both, close_to_tray: false });
    await waitFor(() => expect(result.current.config).toEqual({ ...both, close_to_tray: false }));
  });

  it('reads the settings first when a write comes before they were loaded', async () => {
    const fake = fakeTransport({ get_config: () => config, update_config: () => null });
    setTransport(fake.transport);
    const { result } = renderHook(() => useConfigStore());
    await act(() => result.current.saveConfig({ sequential_download: true }));
    expect(fake.calls.map((c) => c.command)).toEqual(['get_config', 'update_config']);
    expect(result.current.config).toEqual({ ...config, sequential_download: true });
  });

  it('sends a typed proxy password once and leaves it out of every later write', async () => {
    const fake = fakeTransport({ get_config: () => config, update_config: () => null });
    setTransport(fake.transport);
    const { result } = renderHook(() => useConfigStore());
    await act(() => result.current.loadConfig());
    await act(() => result.current.saveConfig({ proxy_type: 'http', proxy_password: 'pw' }));
    await act(() => result.current.saveConfig({ language: 'es' }));
    const written = fake.calls.filter((c) => c.command === 'update_config').map((c) => c.args.config);
    expect(written[0]).toMatchObject({ proxy_type: 'http', proxy_password: 'pw' });
    expect(written[1]).toEqual({ ...config, proxy_type: 'http', language: 'es' });
    expect(result.current.config).not.toHaveProperty('proxy_password');
  });
});
