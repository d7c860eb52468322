import { useEffect, useState } from 'react';
import { Shuffle } from 'lucide-react';
import { api } from '../../state/actions';
import type { Texts } from '../../i18n/texts';
import type { AppConfig, NetworkInterfaceInfo } from '../../types';
import { optionalText, parseCount, parsePort, parseRatio, randomPort } from './networkForm';

interface NetworkSettingsTabProps {
  t: Texts;
  /** The dialog's draft. */
  config: AppConfig;
  onChange: (patch: Partial<AppConfig>) => void;
}

interface NumberFieldProps {
  id: string;
  label: string;
  hint?: string;
  /** The draft's value as text at first; the field keeps what is typed. */
  initial: string;
  /** Called with what the text means; `invalid` when it means nothing acceptable. */
  parse: (text: string) => number | null;
  onValue: (value: number | null) => void;
  /** Empty text stays null (an optional value); otherwise it is left as is. */
  optional?: boolean;
  disabled?: boolean;
}

function NumberField(p: NumberFieldProps) {
  const [text, setText] = useState(p.initial);
  useEffect(() => setText(p.initial), [p.initial]);
  return (
    <div className="form-group">
      <label className="form-label" htmlFor={p.id}>
        {p.label}
      </label>
      <input
        id={p.id}
        type="text"
        inputMode="decimal"
        className="mono-input"
        disabled={p.disabled}
        value={text}
        onChange={(e) => {
          setText(e.target.value);
          const value = p.parse(e.target.value);
          if (value !== null || (p.optional && e.target.value.trim() === '')) p.onValue(value);
        }}
      />
      {p.hint && <span className="settings-hint">{p.hint}</span>}
    </div>
  );
}

export function NetworkSettingsTab({ t, config, onChange }: NetworkSettingsTabProps) {
  const [interfaces, setInterfaces] = useState<NetworkInterfaceInfo[]>([]);
  useEffect(() => {
    let alive = true;
    api.listNetworkInterfaces().then(
      (list) => alive && setInterfaces(list),
      (e) => console.error('Error listing network interfaces:', e),
    );
    return () => {
      alive = false;
    };
  }, []);

  const proxyOn = config.proxy_type !== 'none';
  const check = (key: keyof AppConfig, label: string) => (
    <label className="checkbox-label">
      <input
        type="checkbox"
        data-key={key}
        checked={Boolean(config[key])}
        onChange={(e) => onChange({ [key]: e.target.checked })}
      />
      <span>{label}</span>
    </label>
  );

  return (
    <div className="settings-tab-panel network-settings">
      <div className="form-group">
        <label className="form-label" htmlFor="settings-listen-port">
          {t.listenPort}
        </label>
        <div className="settings-input-row">
          <NumberFieldInline
            id="settings-listen-port"
            initial={String(config.listen_port)}
            parse={(s) => parsePort(s)}
            onValue={(v) => v !== null && onChange({ listen_port: v })}
          />
          <button
            type="button"
            className="btn-secondary"
            title={t.randomPort}
            onClick={() => onChange({ listen_port: randomPort() })}
          >
            <Shuffle size={13} />
            <span className="btn-label">{t.randomPort}</span>
          </button>
        </div>
        <span className="settings-hint">{t.listenPortHint}</span>
      </div>
      {check('enable_dht', t.enableDht)}
      {check('enable_pex', t.enablePex)}
      {check('enable_lsd', t.enableLsd)}
      {check('enable_upnp', t.enableUpnp)}
      <div className="form-group">
        <label className="form-label" htmlFor="settings-encryption">
          {t.encryption}
        </label>
        <select
          id="settings-encryption"
          value={config.encryption}
          onChange={(e) => onChange({ encryption: e.target.value as AppConfig['encryption'] })}
        >
          <option value="prefer">{t.encryptionPrefer}</option>
          <option value="require">{t.encryptionRequire}</option>
          <option value="off">{t.encryptionOff}</option>
        </select>
      </div>
      <div className="form-group">
        <label className="form-label" htmlFor="settings-interface">
          {t.networkInterface}
        </label>
        <select
          id="settings-interface"
          value={config.network_interface ?? ''}
          onChange={(e) => onChange({ network_interface: e.target.value || null })}
        >
          <option value="">{t.allInterfaces}</option>
          {config.network_interface && !interfaces.some((i) => i.name === config.network_interface) && (
            <option value={config.network_interface}>{config.network_interface}</option>
          )}
          {interfaces.map((i) => (
            <option key={i.name} value={i.name}>
              {i.addresses.length ? `${i.name} (${i.addresses.join(', ')})` : i.name}
            </option>
          ))}
        </select>
      </div>
      <NumberField
        id="settings-max-connections"
        label={t.maxConnections}
        initial={optionalText(config.max_connections)}
        parse={parseCount}
        optional
        onValue={(v) => onChange({ max_connections: v })}
      />
      <NumberField
        id="settings-max-connections-torrent"
        label={t.maxConnectionsPerTorrent}
        hint={t.noLimitHint}
        initial={optionalText(config.max_connections_per_torrent)}
        parse={parseCount}
        optional
        onValue={(v) => onChange({ max_connections_per_torrent: v })}
      />

      <div className="settings-section-divider" />
      <div className="form-group">
        <label className="form-label" htmlFor="settings-proxy-type">
          {t.proxyType}
        </label>
        <select
          id="settings-proxy-type"
          value={config.proxy_type}
          onChange={(e) => onChange({ proxy_type: e.target.value as AppConfig['proxy_type'] })}
        >
          <option value="none">{t.proxyNone}</option>
          <option value="socks5">SOCKS5</option>
          <option value="http">HTTP</option>
        </select>
      </div>
      {proxyOn && (
        <>
          <div className="form-group">
            <label className="form-label" htmlFor="settings-proxy-host">
              {t.proxyHost}
            </label>
            <input
              id="settings-proxy-host"
              type="text"
              className="mono-input"
              spellCheck={false}
              value={config.proxy_host}
              onChange={(e) => onChange({ proxy_host: e.target.value.trim() })}
            />
          </div>
          <NumberField
            id="settings-proxy-port"
            label={t.proxyPort}
            initial={String(config.proxy_port)}
            parse={(s) => parsePort(s, 1)}
            onValue={(v) => v !== null && onChange({ proxy_port: v })}
          />
          <div className="form-group">
            <label className="form-label" htmlFor="settings-proxy-user">
              {t.proxyUsername}
            </label>
            <input
              id="settings-proxy-user"
              type="text"
              className="mono-input"
              autoComplete="off"
              value={config.proxy_username ?? ''}
              onChange={(e) => onChange({ proxy_username: e.target.value || null })}
            />
          </div>
          <div className="form-group">
            <label className="form-label" htmlFor="settings-proxy-password">
              {t.proxyPassword}
            </label>
            <input
              id="settings-proxy-password"
              type="password"
              className="mono-input"
              autoComplete="new-password"
              value={config.proxy_password ?? ''}
              onChange={(e) => onChange({ proxy_password: e.target.value || undefined })}
            />
            <span className="settings-hint">{t.proxyPasswordHint}</span>
          </div>
          {check('proxy_peer_connections', t.proxyPeers)}
        </>
      )}

      <div className="settings-section-divider" />
      <span className="form-label">{t.altLimits}</span>
      <NumberField
        id="settings-alt-down"
        label={t.altDownloadLimit}
        hint={t.noLimitHint}
        initial={optionalText(config.alt_download_limit_kbps)}
        parse={parseCount}
        optional
        onValue={(v) => onChange({ alt_download_limit_kbps: v })}
      />
      <NumberField
        id="settings-alt-up"
        label={t.altUploadLimit}
        initial={optionalText(config.alt_upload_limit_kbps)}
        parse={parseCount}
        optional
        onValue={(v) => onChange({ alt_upload_limit_kbps: v })}
      />

      <div className="settings-section-divider" />
      <span className="form-label">{t.seedingGoals}</span>
      <NumberField
        id="settings-ratio-limit"
        label={t.ratioLimit}
        hint={t.noLimitHint}
        initial={optionalText(config.ratio_limit)}
        parse={parseRatio}
        optional
        onValue={(v) => onChange({ ratio_limit: v })}
      />
      <NumberField
        id="settings-seeding-time"
        label={t.seedingTimeLimit}
        initial={optionalText(config.seeding_time_limit_minutes)}
        parse={parseCount}
        optional
        onValue={(v) => onChange({ seeding_time_limit_minutes: v })}
      />

      <div className="settings-section-divider" />
      {check('queueing_enabled', t.queueing)}
      <NumberField
        id="settings-max-downloads"
        label={t.maxActiveDownloads}
        initial={String(config.max_active_downloads)}
        parse={parseCount}
        disabled={!config.queueing_enabled}
        onValue={(v) => v !== null && onChange({ max_active_downloads: v })}
      />
      <NumberField
        id="settings-max-uploads"
        label={t.maxActiveUploads}
        initial={String(config.max_active_uploads)}
        parse={parseCount}
        disabled={!config.queueing_enabled}
        onValue={(v) => v !== null && onChange({ max_active_uploads: v })}
      />
    </div>
  );
}

/** The port input of the listen-port row (label and hint belong to the row). */
function NumberFieldInline(p: Pick<NumberFieldProps, 'id' | 'initial' | 'parse' | 'onValue'>) {
  const [text, setText] = useState(p.initial);
  useEffect(() => setText(p.initial), [p.initial]);
  return (
    <input
      id={p.id}
      type="text"
      inputMode="numeric"
      className="mono-input"
      value={text}
      onChange={(e) => {
        setText(e.target.value);
        p.onValue(p.parse(e.target.value));
      }}
    />
  );
}
