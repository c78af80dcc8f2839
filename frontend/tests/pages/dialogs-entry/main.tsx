// The main window as the bundle draws it, with a hook to open a settings dialog whose page is elsewhere:
// page tests open the dialog through the store action its page would call.
import "@fontsource/roboto/400.css";
import "@fontsource/roboto/500.css";
import "@fontsource/roboto/700.css";
import { createRoot } from "react-dom/client";
import { App } from "../../../src/App";
import { localeConfig } from "../../../src/i18n/locale";
import { setSettingsDialogOpen, type SettingsDialog } from "../../../src/state/settings";
import { initClientStore } from "../../../src/state/store";
import { setWindowKind } from "../../../src/state/windowKind";

setWindowKind("main");
initClientStore({ persist: false });
Object.assign(window, { openSettingsDialog: (dialog: SettingsDialog) => setSettingsDialogOpen(dialog, true) });
createRoot(document.getElementById("root")!).render(<App kind="main" locale={localeConfig()} />);
