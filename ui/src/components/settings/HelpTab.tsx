import { AlertCircle, CircleCheck, FileText, Image as ImageIcon, Paperclip, Send, X } from 'lucide-react';
import { BusyButton } from '../common/Spinner';
import { capabilities } from '../../state/actions';
import { errorText } from '../../lib/errors';
import type { Texts } from '../../i18n/texts';
import { attachmentName } from './settingsForm';
import type { HelpForm } from './useSupportTicket';

interface HelpTabProps {
  t: Texts;
  form: HelpForm;
  onChange: (patch: Partial<HelpForm>) => void;
  onAttach: () => void;
  onSend: () => void;
}

export function HelpTab({ t, form, onChange, onAttach, onSend }: HelpTabProps) {
  const hasError = form.error !== null && form.error !== undefined && form.error !== '';
  return (
    <div className="settings-tab-panel help-tab-panel">
      <div className="help-header-desc">{t.helpDesc}</div>
      {form.success && (
        <div className="help-alert success" role="status">
          <CircleCheck size={14} />
          <span>{form.success}</span>
        </div>
      )}
      {hasError && (
        <div className="help-alert error" role="alert">
          <AlertCircle size={14} />
          <span>{errorText(form.error)}</span>
        </div>
      )}
      <div className="form-group">
        <label className="form-label" htmlFor="help-email">
          {t.helpEmailLabel}
        </label>
        <input
          id="help-email"
          type="email"
          className="help-email-input"
          placeholder={t.helpEmailPlaceholder}
          value={form.email}
          onChange={(e) => onChange({ email: e.target.value })}
        />
      </div>
      <div className="form-group help-message-group">
        <label className="form-label" htmlFor="help-message">
          {t.helpMessageLabel}
        </label>
        <textarea
          id="help-message"
          className="help-textarea"
          rows={5}
          placeholder={t.helpMessagePlaceholder}
          value={form.message}
          onChange={(e) => onChange({ message: e.target.value })}
        />
      </div>
      <div className="help-actions-row">
        {capabilities.dialogs && (
          <button type="button" className="btn-secondary help-attach-btn" title={t.attachScreenshots} onClick={onAttach}>
            <Paperclip size={13} />
            <span className="btn-label">{t.attachScreenshots}</span>
          </button>
        )}
        <label className="checkbox-label help-logs-checkbox">
          <input
            type="checkbox"
            checked={form.includeLogs}
            onChange={(e) => onChange({ includeLogs: e.target.checked })}
          />
          <span>{t.includeLogs}</span>
        </label>
      </div>
      {(form.includeLogs || form.images.length > 0) && (
        <div className="attached-items-container">
          {form.includeLogs && (
            <span className="attached-item-chip log-chip" title="skelvan.log">
              <FileText size={12} />
              <span className="attached-item-name">skelvan.log</span>
            </span>
          )}
          {form.images.map((path) => (
            <span className="attached-item-chip" key={path} title={path}>
              <ImageIcon size={12} />
              <span className="attached-item-name">{attachmentName(path)}</span>
              <button
                type="button"
                className="attached-item-remove"
                title={t.removeAttachment}
                aria-label={t.removeAttachment}
                onClick={() => onChange({ images: form.images.filter((x) => x !== path) })}
              >
                <X size={11} />
              </button>
            </span>
          ))}
        </div>
      )}
      <div className="help-footer-row">
        <BusyButton
          className="btn-primary help-send-btn"
          busy={form.sending}
          icon={<Send size={13} />}
          label={t.sendTicket}
          busyLabel={t.sendingTicket}
          disabled={form.message.trim() === ''}
          onClick={onSend}
        />
      </div>
    </div>
  );
}
