import { afterEach, describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen } from '@testing-library/react';
import { useEffect } from 'react';
import { setTransport } from '../../../bridge';
import { fakeTransport } from '../../../test/fakeTransport';
import { appConfig } from '../../../test/fixtures';
import { useConfigStore } from '../../../state/useConfigStore';
import type { AppConfig } from '../../../types';
import { SettingsDialog } from '../SettingsDialog';
import { parseCount, parsePort, parseRatio, randomPort } from '../networkForm';

describe('network form values', () => {
  it.each([
    ['4240', parsePort, 4240],
    ['1023', parsePort, null],
    ['65536', parsePort, null],
    [' 65535 ', parsePort, 65535],
    ['42.5', parsePort, null],
    ['', parseCount, null],
    ['007', parseCount, 7],
    ['-1', parseCount, null],
    ['1,5', parseRatio, 1.5],
    ['0', parseRatio, 0],
    ['2.', parseRatio, null],
    ['-0.5', parseRatio, null],
  ] as const)('%j reads as %#', (text, parse, expected) => {
    expect(parse(text)).toBe(expected);
  });

  it('draws random ports across the whole accepted range', () => {
    expect(randomPort(() => 0)).toBe(1024);
    expect(randomPort(() => 0.9999999)).toBe(65535);
  });
});

function WithStore() {
  const store = useConfigStore();
  useEffect(() => {
    store.loadConfig().catch(() => {});
  }, []);
  return <SettingsDialog config={store.config} saveConfig={store.saveConfig} onClose={vi.fn()} onSaved={vi.fn()} />;
}

async function openNetworkTab(config: AppConfig) {
  const fake = fakeTransport({
    get_config: () => config,
    get_trackers: () => [],
    update_config: () => null,
    list_network_interfaces: () => [{ name: 'eth0', addresses: ['192.168.1.20'] }],
  });
  setTransport(fake.transport);
  render(<WithStore />);
  await screen.findByText('Save Settings');
  fireEvent.click(screen.getByRole('button', { name: /Network/ }));
  await screen.findByText('eth0 (192.168.1.20)');
  const sent = () => fake.calls.filter((c) => c.command === 'update_config').map((c) => c.args.config as AppConfig);
  const save = () => fireEvent.click(document.querySelector('.settings-form button[type="submit"]')!);
  const input = (id: string) => document.getElementById(id) as HTMLInputElement;
  return { sent, save, input };
}

afterEach(() => setTransport(null));

describe('NetworkSettingsTab', () => {
  it('saves port, switches, encryption, interface, goals and queue as the core reads them', async () => {
    const { sent, save, input } = await openNetworkTab(appConfig());
    expect(input('settings-listen-port').value).toBe('4240');
    fireEvent.change(input('settings-listen-port'), { target: { value: '51413' } });
    fireEvent.click(screen.getByLabelText('DHT (decentralised peer discovery)'));
    fireEvent.change(input('settings-encryption'), { target: { value: 'require' } });
    fireEvent.change(input('settings-interface'), { target: { value: 'eth0' } });
    fireEvent.change(input('settings-ratio-limit'), { target: { value: '1,5' } });
    fireEvent.change(input('settings-max-connections'), { target: { value: '' } });
    expect(input('settings-max-downloads').disabled).toBe(true);
    fireEvent.click(screen.getByLabelText('Queue torrents'));
    fireEvent.change(input('settings-max-downloads'), { target: { value: '2' } });
    save();
    await vi.waitFor(() => expect(sent()).toHaveLength(1));
    expect(sent()[0]).toMatchObject({
      listen_port: 51413,
      enable_dht: false,
      encryption: 'require',
      network_interface: 'eth0',
      ratio_limit: 1.5,
      max_connections: null,
      queueing_enabled: true,
      max_active_downloads: 2,
    });
    expect(sent()[0]).not.toHaveProperty('proxy_password');
  }, 30000);

  it('keeps an out-of-range port out of the record and offers a random one', async () => {
    const { sent, save, input } = await openNetworkTab(appConfig({ listen_port: 6881 }));
    fireEvent.change(input('settings-listen-port'), { target: { value: '80' } });
    save();
    await vi.waitFor(() => expect(sent()).toHaveLength(1));
    expect(sent()[0].listen_port).toBe(6881);

    fireEvent.click(screen.getByRole('button', { name: /Random/ }));
    const port = Number(input('settings-listen-port').value);
    expect(port).toBeGreaterThanOrEqual(1024);
    expect(port).toBeLessThanOrEqual(65535);
  }, 30000);

  it('sends a typed proxy password with the save', async () => {
    const { sent, save, input } = await openNetworkTab(appConfig({ proxy_type: 'socks5', proxy_host: 'proxy.lan' }));
    fireEvent.change(input('settings-proxy-password'), { target: { value: 's3cret' } });
    save();
    await vi.waitFor(() => expect(sent()).toHaveLength(1));
    expect(sent()[0]).toMatchObject({ proxy_type: 'socks5', proxy_host: 'proxy.lan', proxy_password: 's3cret' });
  }, 30000);
});
