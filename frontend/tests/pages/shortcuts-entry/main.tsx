// The main window as the bundle draws it, with a handle for the page tests to open a settings dialog the
// way the settings page's rows do (by its flag in the store).
import "@fontsource/roboto/400.css";
import "@fontsource/roboto/500.css";
import "@fontsource/roboto/700.css";
import { createRoot } from "react-dom/client";
import { App } from "../../../src/App";
import { localeConfig } from "../../../src/i18n/locale";
import { setSettingsDialogOpen } from "../../../src/state/settings";
import { getState, initClientStore } from "../../../src/state/store";
import { setWindowKind } from "../../../src/state/windowKind";

setWindowKind("main");
initClientStore({ persist: false });
Object.assign(window, { shortcuts: { open: (flag: Parameters<typeof setSettingsDialogOpen>[0]) => setSettingsDialogOpen(flag, true), state: getState } });
createRoot(document.getElementById("root")!).render(<App kind="main" locale={localeConfig()} />);
