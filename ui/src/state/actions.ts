// What components may use to reach the core: the typed commands and the shell facilities.
// Components import from here, never from the bridge itself.
export * as api from '../bridge/api';
export type { AddTorrentArgs, SupportTicketArgs } from '../bridge/api';
export { canUploadTorrents, capabilities, openDialog, openUrl, transport, uploadTorrent } from '../bridge';
export type { OpenDialogOptions, UploadedTorrent } from '../bridge';
export { applyTheme, themeOf, logoFor } from './theme';
export { useTexts } from './texts';
export { usePolling } from './usePolling';
export { useMountedRef } from './useMountedRef';
export type { SaveConfig } from './useConfigStore';
