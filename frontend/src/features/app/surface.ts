// Brings the main window to the front (shown, un-minimised, focused) from any window.
import { invokeCommand } from "../../bridge/ipc";

export async function surfaceMainWindow(): Promise<void> {
  try {
    await invokeCommand("surface_main_window", {});
  } catch (error) {
    console.error("Failed to surface main window", error);
  }
}
