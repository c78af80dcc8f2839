// The dialogs of the main window, mounted once beside the routed page: each page feature that owns dialogs
// exports one component that draws them (each open while its flag in the store is set).
import { SettingsDialogs } from "../settings";
import { checkForUpdates } from "../updates";
import { ShortcutsDialogs } from "../shortcuts/ShortcutsDialogs";
import { MultiDeviceDialog } from "../multiDevice/MultiDeviceDialog";

export function DialogHost() {
  return (
    <>
      <SettingsDialogs checkForUpdates={checkForUpdates} />
      <ShortcutsDialogs />
      <MultiDeviceDialog />
    </>
  );
}
