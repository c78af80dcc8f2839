// The dialogs of the main window, mounted once beside the routed page: each page feature that owns dialogs
// exports one component that draws them (each open while its flag in the store is set).
import { SettingsDialogs } from "../settings";
import { DISPLAY_NAME, Logo } from "./Logo";

const BRAND = { logo: <Logo size={56} />, name: DISPLAY_NAME };

export function DialogHost() {
  return (
    <>
      <SettingsDialogs brand={BRAND} />
    </>
  );
}
