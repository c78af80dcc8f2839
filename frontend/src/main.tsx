// The one script bundle of all three windows: it decides from the page's query which window it is, wraps
// that window's view in the formatting and theme providers, and draws it.
import "@fontsource/roboto/300.css";
import "@fontsource/roboto/400.css";
import "@fontsource/roboto/500.css";
import "@fontsource/roboto/700.css";
import { createRoot } from "react-dom/client";
import { App, loadWindowView } from "./App";
import { getLogger } from "./bridge/logger";
import { armHotkeysAtStart } from "./features/hotkeys/hotkeysAtStart";
import { initClientStore } from "./state/store";
import { setWindowKind, windowKindFromQuery } from "./state/windowKind";
import { loadCatalogue, localeConfig, resolveUiLocale } from "./i18n/locale";

// The shell opens the main window at /index.html; the routes start at the root path.
if (window.location.pathname === "/index.html") {
  window.history.replaceState(null, "", `/${window.location.search}${window.location.hash}`);
}

const kind = windowKindFromQuery(window.location.search);
setWindowKind(kind);
initClientStore({ persist: kind === "main" });
// The hotkey is armed ahead of the window's view (hotkeysAtStart.ts says why); the key-listener control it
// holds is kept for the window's life. Without it the start-up's own loads arm the hotkey as before.
if (kind === "main") {
  void armHotkeysAtStart().catch((error: unknown) => getLogger().error(`Failed to arm the hotkey at start: ${String(error)}`));
}

// The window draws once its language's texts and its view are in; a catalogue that fails to load leaves
// English, and a view that fails to load here is loaded again inside the drawn window.
const texts = loadCatalogue(resolveUiLocale()).catch((error: unknown) => {
  getLogger().error(`Failed to load the interface texts: ${String(error)}`);
});
const view = loadWindowView(kind).catch(() => undefined);
void Promise.all([view, texts]).then(([loaded]) =>
  createRoot(document.getElementById("root")!).render(<App kind={kind} locale={localeConfig()} view={loaded} />),
);
