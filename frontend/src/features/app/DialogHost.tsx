// The dialogs of the main window, mounted once beside the routed page: each page feature that owns dialogs
// exports one component that draws them (each open while its flag in the store is set).
import { HistoryDialogs } from "../history/HistoryDialogs";
import { MultiDeviceDialog } from "../multiDevice/MultiDeviceDialog";
import { SettingsDialogs } from "../settings";
import { checkForUpdates } from "../updates";
import { ShortcutsDialogs } from "../shortcuts/ShortcutsDialogs";
import { TonesDialogs } from "../tonesPage/TonesDialogs";

export function DialogHost() {
  return (
    <>
      <HistoryDialogs />
      <SettingsDialogs checkForUpdates={checkForUpdates} />
      <ShortcutsDialogs />
      <TonesDialogs />
      <MultiDeviceDialog />
    </>
  );
}
