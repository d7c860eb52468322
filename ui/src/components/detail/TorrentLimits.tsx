import { useEffect, useState } from 'react';
import type { Texts } from '../../i18n/texts';
import type { TorrentDetail } from '../../types';
import { saveLimits, saveSeedGoals } from '../../state/torrentControls';

const shown = (kib: number | null | undefined) => (kib ? String(kib) : '');
const goal = (n: number | null | undefined) => (n === null || n === undefined ? '' : String(n));

/** The torrent's own download and upload limits in KiB/s; empty is none. */
export function TorrentLimits({ t, detail }: { t: Texts; detail: TorrentDetail }) {
  const id = detail.summary.id;
  const [down, setDown] = useState(shown(detail.download_limit_kib));
  const [up, setUp] = useState(shown(detail.upload_limit_kib));
  const [notice, setNotice] = useState('');
  // A new torrent (or a change from elsewhere) shows its own values.
  useEffect(() => {
    setDown(shown(detail.download_limit_kib));
    setUp(shown(detail.upload_limit_kib));
  }, [id, detail.download_limit_kib, detail.upload_limit_kib]);

  const apply = async () => setNotice(await saveLimits(t, id, down, up));

  return (
    <div className="detail-general-block torrent-limits">
      <div className="form-label">{t.torrentLimits}</div>
      <div className="detail-general-line torrent-limits-row">
        <LimitField label={t.downLimitKiB} inputMode="numeric" placeholder={t.limitNoneHint} value={down} onChange={setDown} />
        <LimitField label={t.upLimitKiB} inputMode="numeric" placeholder={t.limitNoneHint} value={up} onChange={setUp} />
        <button type="button" className="btn-secondary btn-small" onClick={() => void apply()}>
          {t.applyLimits}
        </button>
        {notice && (
          <span className="limits-notice" role="status">
            {notice}
          </span>
        )}
      </div>
      <SeedGoals t={t} detail={detail} />
      {detail.move_error && (
        <div className="detail-general-line move-error" role="alert">
          {t.lastMoveFailed}: {detail.move_error}
        </div>
      )}
    </div>
  );
}

/** The torrent's own ratio and seeding-time goals; empty follows the global goal. */
function SeedGoals({ t, detail }: { t: Texts; detail: TorrentDetail }) {
  const id = detail.summary.id;
  const [ratio, setRatio] = useState(goal(detail.seed_ratio_limit));
  const [minutes, setMinutes] = useState(goal(detail.seed_time_limit_minutes));
  const [notice, setNotice] = useState('');
  useEffect(() => {
    setRatio(goal(detail.seed_ratio_limit));
    setMinutes(goal(detail.seed_time_limit_minutes));
  }, [id, detail.seed_ratio_limit, detail.seed_time_limit_minutes]);

  const apply = async () => setNotice(await saveSeedGoals(t, id, ratio, minutes));

  return (
    <>
      <div className="form-label">{t.seedGoals}</div>
      <div className="detail-general-line torrent-limits-row seed-goals-row">
        <LimitField label={t.seedRatioGoal} inputMode="decimal" placeholder={t.seedGoalGlobalHint} value={ratio} onChange={setRatio} />
        <LimitField label={t.seedTimeGoal} inputMode="numeric" placeholder={t.seedGoalGlobalHint} value={minutes} onChange={setMinutes} />
        <button type="button" className="btn-secondary btn-small" onClick={() => void apply()}>
          {t.applySeedGoals}
        </button>
        {notice && (
          <span className="limits-notice" role="status">
            {notice}
          </span>
        )}
      </div>
    </>
  );
}

/** One labelled number field of the limits and goals rows. */
function LimitField(props: {
  label: string;
  inputMode: 'numeric' | 'decimal';
  placeholder: string;
  value: string;
  onChange: (value: string) => void;
}) {
  return (
    <label>
      {props.label}{' '}
      <input
        className="form-input limit-input"
        inputMode={props.inputMode}
        aria-label={props.label}
        placeholder={props.placeholder}
        value={props.value}
        onChange={(e) => props.onChange(e.target.value)}
      />
    </label>
  );
}
