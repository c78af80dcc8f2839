// Brings the main window to the front (shown, un-minimised, focused) from any window. One call at a time:
// a request made while one runs waits for that one.
import { invokeCommand } from "../../bridge/ipc";
import { getLogger } from "../../bridge/logger";

let running: Promise<void> | null = null;

export function surfaceMainWindow(): Promise<void> {
  if (running) return running;
  running = invokeCommand("surface_main_window", {})
    .then(
      () => undefined,
      (error) => getLogger().error("Failed to surface main window via native command", error),
    )
    .finally(() => {
      running = null;
    });
  return running;
}
