// The support flow of the settings dialog: the form, the attached screenshots, and sending the
// message with the diagnostic log when asked.
import { useEffect, useRef, useState } from 'react';
import { api, openDialog, useMountedRef } from '../../state/actions';
import type { Texts } from '../../i18n/texts';
import { addUniquePaths } from './settingsForm';

export interface HelpForm {
  email: string;
  message: string;
  includeLogs: boolean;
  images: string[];
  sending: boolean;
  success: string | null;
  error: unknown;
}

const IMAGE_EXTENSIONS = ['png', 'jpg', 'jpeg', 'webp', 'bmp'];
/** How long the success notice stays, in milliseconds. */
const SUCCESS_MS = 6000;

const EMPTY_FORM: HelpForm = {
  email: '',
  message: '',
  includeLogs: true,
  images: [],
  sending: false,
  success: null,
  error: null,
};

export interface SupportTicket {
  form: HelpForm;
  change: (patch: Partial<HelpForm>) => void;
  attachImages: () => Promise<void>;
  send: () => Promise<void>;
}

/** `t` gives the texts of the dialog's language (it may change while the dialog is open). */
export function useSupportTicket(t: Texts): SupportTicket {
  const [form, setForm] = useState<HelpForm>(EMPTY_FORM);
  const alive = useMountedRef();
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(
    () => () => {
      if (timer.current) clearTimeout(timer.current);
    },
    [],
  );

  const change = (patch: Partial<HelpForm>) => setForm((f) => ({ ...f, ...patch }));

  const attachImages = async () => {
    try {
      const picked = await openDialog({ multiple: true, filters: [{ name: t.imagesFilter, extensions: IMAGE_EXTENSIONS }] });
      if (!picked) return;
      const paths = Array.isArray(picked) ? picked : [picked];
      setForm((f) => ({ ...f, images: addUniquePaths(f.images, paths) }));
    } catch (e) {
      console.error('Error selecting images:', e);
    }
  };

  const send = async () => {
    const message = form.message.trim();
    if (!message) {
      change({ error: t.noMessageError });
      return;
    }
    change({ sending: true, error: null, success: null });
    let logs: string | null = null;
    if (form.includeLogs) {
      try {
        logs = await api.getDiagnosticLogs();
      } catch (e) {
        console.error('Failed to retrieve logs:', e);
      }
    }
    try {
      await api.sendSupportTicket({
        message,
        userEmail: form.email.trim() || null,
        includeLogs: form.includeLogs,
        logs,
        imagePaths: form.images,
      });
      if (!alive.current) return;
      change({ sending: false, success: t.ticketSentSuccess, message: '', images: [] });
      if (timer.current) clearTimeout(timer.current);
      timer.current = setTimeout(() => alive.current && change({ success: null }), SUCCESS_MS);
    } catch (e) {
      console.error('Error sending support ticket:', e);
      if (alive.current) change({ sending: false, error: e });
    }
  };

  return { form, change, attachImages, send };
}
