// App with its real add and settings dialogs: both write the settings through the app's one copy.
import { afterEach, describe, expect, it } from 'vitest';
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { setTransport } from './bridge';
import { OPEN_SOURCE_EVENT } from './bridge/events';
import { fakeTransport } from './test/fakeTransport';
import { appConfig, stats } from './test/fixtures';
import type { AppConfig, TorrentMetadataPreview } from './types';
import { App } from './App';

const config = appConfig();

const preview: TorrentMetadataPreview = {
  name: 'Show',
  total_size: 1024,
  info_hash: 'ab'.repeat(20),
  files: [{ id: 0, filename: 'Show/ep1.mkv', length: 1024, progress_bytes: 0, included: true, is_video: true }],
  trackers: [],
};

/** A core that keeps what it is sent, as the real one does. */
function start() {
  let stored = { ...config };
  const fake = fakeTransport({
    get_config: () => stored,
    update_config: (a) => {
      stored = a.config as AppConfig;
      return null;
    },
    get_global_stats: () => stats([]),
    get_trackers: () => [],
    preview_torrent: () => preview,
    add_torrent: () => 7,
  });
  setTransport(fake.transport);
  render(<App />);
  const sent = (command: string) => fake.calls.filter((c) => c.command === command).map((c) => c.args);
  const addDialog = () => within(document.querySelector('.add-torrent-dialog') as HTMLElement);
  const handOver = async (source: string) => {
    act(() => fake.emit(OPEN_SOURCE_EVENT, source));
    await addDialog().findByText('Show/ep1.mkv');
  };
  return { fake, sent, addDialog, handOver, stored: () => stored };
}

afterEach(() => {
  setTransport(null);
  document.documentElement.removeAttribute('data-theme');
});

describe('App settings', () => {
  it('takes the sequential choice remembered by one add dialog as the default of the next', async () => {
    const { fake, sent, addDialog, handOver } = start();
    await waitFor(() => expect(fake.readyCalls).toHaveLength(1));
    await handOver('/tmp/show.torrent');
    fireEvent.click(addDialog().getByRole('checkbox', { name: 'Enable sequential download' }));
    await waitFor(() => expect(sent('update_config')).toHaveLength(1));
    fireEvent.click(addDialog().getByRole('button', { name: 'Cancel' }));

    await handOver('/tmp/show.torrent');
    expect(addDialog().queryByText('Enable sequential download')).toBeNull();
    fireEvent.click(addDialog().getByRole('button', { name: /Add Torrent/ }));
    await waitFor(() => expect(sent('add_torrent')).toHaveLength(1));
    expect(sent('add_torrent')[0]).toMatchObject({ sequential: true });
  });

  it('keeps a choice the add dialog stored while the settings were open when the settings are saved', async () => {
    const { fake, sent, addDialog, handOver, stored } = start();
    await waitFor(() => expect(fake.readyCalls).toHaveLength(1));
    fireEvent.click(screen.getByRole('button', { name: 'Settings' }));
    await screen.findByText('Save Settings');

    await handOver('/tmp/show.torrent');
    fireEvent.click(addDialog().getByRole('checkbox', { name: 'Enable sequential download' }));
    fireEvent.click(addDialog().getByRole('button', { name: /Add Torrent/ }));
    await waitFor(() => expect(document.querySelector('.add-torrent-dialog')).toBeNull());

    fireEvent.change(document.getElementById('settings-language')!, { target: { value: 'es' } });
    fireEvent.click(screen.getByRole('button', { name: /Guardar/ }));
    await waitFor(() => expect(sent('update_config')).toHaveLength(2));
    const both = { ...config, language: 'es', sequential_download: true, prioritize_first_last_pieces: true };
    expect(stored()).toEqual(both);
    // The page shows what the core holds: in Spanish now, and the next add is sequential.
    await screen.findByText('Agregar Torrent', { selector: '.app-header span' });
    await handOver('/tmp/show.torrent');
    expect(addDialog().queryByText('Habilitar descarga secuencial')).toBeNull();
  });
});
