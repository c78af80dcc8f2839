// The settings page, its dialogs, the header bar's profile menu and status chips, and start at log-on.
export { SettingsPage } from "./SettingsPage";
export { SettingsDialogs } from "./SettingsDialogs";
export { PermissionsDialog } from "./PermissionsDialog";
export { HeaderStatusChips, ProfileButton } from "./HeaderBar";
export { loadAutostartStatus, setAutostart } from "./autostart";
