import { MultiDeviceDialog } from "../multiDevice/MultiDeviceDialog";

// The dialogs of the main window, mounted once beside the routed page: each page feature that owns dialogs
// exports one component that draws them (each open while its flag in the store is set).
export function DialogHost() {
  return (
    <>
      <MultiDeviceDialog />
    </>
  );
}
