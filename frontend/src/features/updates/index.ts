// Application updates: the check and the installation (updater.ts), the dialog and the sidebar entry.
export { checkForUpdates, installUpdate, openUpdateDialog, startPeriodicUpdateCheck, startTrayInstall, surfaceAfterUpdate } from "./updater";
export { UpdateDialog } from "./UpdateDialog";
export { UpdateReadyEntry } from "./UpdateReadyEntry";
