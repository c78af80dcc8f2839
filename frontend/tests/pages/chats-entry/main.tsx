// The main window as the bundle draws it, with hooks to put into its store what a run of the assistant
// would: tool definitions, permission requests and a message being produced.
import "@fontsource/roboto/400.css";
import "@fontsource/roboto/500.css";
import "@fontsource/roboto/700.css";
import { createRoot } from "react-dom/client";
import { App } from "../../../src/App";
import { localeConfig } from "../../../src/i18n/locale";
import { addStreamingToolCall, beginStreamingMessage, mergeToolInfos, putToolPermission } from "../../../src/state/assistant";
import { getState, initClientStore } from "../../../src/state/store";
import { setWindowKind } from "../../../src/state/windowKind";

setWindowKind("main");
initClientStore({ persist: true });
Object.assign(window, {
  chatsRig: { mergeToolInfos, putToolPermission, beginStreamingMessage, addStreamingToolCall, permissionStatus: (id: string) => getState().toolPermissionById[id]?.status },
});
createRoot(document.getElementById("root")!).render(<App kind="main" locale={localeConfig()} />);
