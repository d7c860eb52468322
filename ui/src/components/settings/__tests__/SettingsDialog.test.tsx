import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { useEffect } from 'react';
import { setTransport } from '../../../bridge';
import { fakeTransport } from '../../../test/fakeTransport';
import { appConfig } from '../../../test/fixtures';
import { useConfigStore } from '../../../state/useConfigStore';
import type { AppConfig } from '../../../types';
import { SettingsDialog } from '../SettingsDialog';

const config = appConfig({
  download_limit_kbps: 500,
  sequential_download: true,
  prioritize_first_last_pieces: true,
});

const TRACKERS = ['udp://a.example:1337/announce', 'http://b.example/announce'];
const DEFAULTS = ['udp://default.example:80/announce'];

type Handlers = Parameters<typeof fakeTransport>[0];

/** The dialog as App shows it: on the app's settings store, read from the core. */
function WithStore(props: { onClose: () => void; onSaved: (c: AppConfig) => void }) {
  const store = useConfigStore();
  useEffect(() => {
    store.loadConfig().catch(() => {});
  }, []);
  return <SettingsDialog config={store.config} saveConfig={store.saveConfig} {...props} />;
}

async function setup(handlers: Handlers = {}) {
  const fake = fakeTransport({
    get_config: () => config,
    get_trackers: () => TRACKERS,
    update_config: () => null,
    save_trackers: () => null,
    reset_trackers: () => DEFAULTS,
    ...handlers,
  });
  setTransport(fake.transport);
  const onClose = vi.fn();
  const onSaved = vi.fn();
  render(<WithStore onClose={onClose} onSaved={onSaved} />);
  await screen.findByText('Save Settings');
  const sent = (command: string) => fake.calls.filter((c) => c.command === command).map((c) => c.args);
  const save = () => fireEvent.click(document.querySelector('.settings-form button[type="submit"]')!);
  const tab = (name: RegExp) => fireEvent.click(screen.getByRole('button', { name }));
  return { onClose, onSaved, sent, save, tab };
}

const theme = () => document.documentElement.getAttribute('data-theme');

afterEach(() => {
  setTransport(null);
  document.documentElement.removeAttribute('data-theme');
});

describe('SettingsDialog', () => {
  it('previews the theme live and puts the saved one back on dismiss', async () => {
    const { onClose, sent } = await setup();
    fireEvent.click(screen.getByRole('button', { name: /Light/ }));
    expect(theme()).toBe('light');
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(theme()).toBe('dark');
    expect(onClose).toHaveBeenCalled();
    expect(sent('update_config')).toHaveLength(0);
  });

  it('leaves the window theme alone when dismissed before the settings arrived', async () => {
    document.documentElement.setAttribute('data-theme', 'light');
    const fake = fakeTransport({ get_config: () => Promise.reject('boom'), get_trackers: () => TRACKERS });
    setTransport(fake.transport);
    const onClose = vi.fn();
    render(<WithStore onClose={onClose} onSaved={vi.fn()} />);
    await waitFor(() => expect(fake.calls.map((c) => c.command)).toContain('get_config'));
    expect(screen.getByText('Loading preferences...')).toBeTruthy();
    fireEvent.mouseDown(document.querySelector('.modal-overlay')!);
    expect(onClose).toHaveBeenCalled();
    expect(theme()).toBe('light');
  });

  it('saves the edited record with limits read as numbers or unlimited', async () => {
    const { onSaved, sent, save, tab } = await setup();
    fireEvent.click(screen.getByRole('button', { name: /Light/ }));
    fireEvent.change(screen.getByRole('combobox'), { target: { value: 'es' } });
    // The dialog's own texts follow the language at once.
    tab(/Descargas/);
    expect(screen.getByLabelText('Límite de Descarga (KB/s)')).toBeTruthy();
    fireEvent.change(document.getElementById('settings-down-limit')!, { target: { value: '-5' } });
    fireEvent.change(document.getElementById('settings-up-limit')!, { target: { value: '250' } });
    fireEvent.change(document.getElementById('settings-player')!, { target: { value: '   ' } });
    // Switching sequential off takes prioritize with it.
    fireEvent.click(screen.getAllByRole('checkbox')[0]);
    save();
    await waitFor(() => expect(onSaved).toHaveBeenCalled());
    const expected = {
      ...config,
      download_limit_kbps: null,
      upload_limit_kbps: 250,
      language: 'es',
      theme: 'light',
      external_player_path: null,
      sequential_download: false,
      prioritize_first_last_pieces: false,
    };
    expect(sent('update_config')).toEqual([{ config: expected }]);
    expect(onSaved).toHaveBeenCalledWith(expected);
    expect(sent('save_trackers')).toHaveLength(0);
    expect(theme()).toBe('light');
  });

  it('sends the tracker list only when it changed, and not after restoring the defaults', async () => {
    const { sent, save, tab } = await setup();
    tab(/Trackers/);
    expect(screen.getByTestId('active-trackers').textContent).toBe('2 active trackers');
    const area = screen.getByRole('textbox', { name: 'Global Tracker List' });
    fireEvent.change(area, {
      target: { value: '# mine\n  udp://c.example:6969/announce  \n\nhttp://b.example/announce\n' },
    });
    expect(screen.getByTestId('active-trackers').textContent).toBe('2 active trackers');
    save();
    await waitFor(() => expect(sent('save_trackers')).toHaveLength(1));
    expect(sent('save_trackers')[0]).toEqual({
      trackers: ['udp://c.example:6969/announce', 'http://b.example/announce'],
    });
  });

  it('restores the default trackers with a notice and does not send them again on save', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      const { sent, save, tab, onSaved } = await setup();
      tab(/Trackers/);
      fireEvent.change(screen.getByRole('textbox', { name: 'Global Tracker List' }), {
        target: { value: 'udp://edited.example/announce' },
      });
      fireEvent.click(screen.getByRole('button', { name: /Restore Default List/ }));
      await screen.findByText('Default master trackers restored');
      expect((screen.getByRole('textbox', { name: 'Global Tracker List' }) as HTMLTextAreaElement).value).toBe(
        DEFAULTS.join('\n'),
      );
      await act(() => vi.advanceTimersByTimeAsync(3100));
      expect(screen.queryByText('Default master trackers restored')).toBeNull();
      save();
      await waitFor(() => expect(onSaved).toHaveBeenCalled());
      expect(sent('save_trackers')).toHaveLength(0);
    } finally {
      vi.useRealTimers();
    }
  });

  it('keeps the edits and shows the error when saving fails', async () => {
    const { onSaved, save, tab } = await setup({
      save_trackers: () => Promise.reject('Failed to save trackers: disk full'),
    });
    tab(/Trackers/);
    fireEvent.change(screen.getByRole('textbox', { name: 'Global Tracker List' }), { target: { value: 'udp://x/a' } });
    save();
    expect((await screen.findByRole('alert')).textContent).toBe('Failed to save trackers: disk full');
    expect(onSaved).not.toHaveBeenCalled();
    expect((screen.getByRole('textbox', { name: 'Global Tracker List' }) as HTMLTextAreaElement).value).toBe('udp://x/a');
    expect(screen.getByRole('button', { name: /Save Settings/ })).not.toHaveProperty('disabled', true);
  });

  it('sends a support message without logs when they cannot be read', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { sent, tab } = await setup({
      get_diagnostic_logs: () => Promise.reject('no logs'),
      send_support_ticket: () => 'Ticket enviado con éxito',
    });
    tab(/Help & Support/);
    fireEvent.change(screen.getByLabelText(/message/i, { selector: 'textarea' }), { target: { value: '  It broke  ' } });
    fireEvent.click(screen.getByRole('button', { name: /Send/ }));
    await screen.findByText(/Message sent successfully/);
    expect(sent('send_support_ticket')).toEqual([
      { message: 'It broke', userEmail: null, includeLogs: true, logs: null, imagePaths: [] },
    ]);
    errors.mockRestore();
  });
});
