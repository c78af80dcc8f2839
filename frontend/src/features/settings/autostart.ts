// Start at log-on: the shell's autostart entry (on Linux an XDG autostart file whose command ends in
// "--qorda-autostart-hidden"). Outside the desktop shell there is nothing to register, and the setting only
// lives in the store.
import { invokeCommand, shellPlatform } from "../../bridge/ipc";
import { getLogger } from "../../bridge/logger";
import { showErrorSnackbar } from "../../state/notices";
import { setAutoLaunch } from "../../state/settings";
import { getState } from "../../state/store";

export const AUTOSTART_FAILURE = "Unable to update auto start preference. Please try again.";

const insideShell = () => shellPlatform() !== null;

export async function loadAutostartStatus(): Promise<void> {
  if (!insideShell()) {
    setAutoLaunch({ enabled: false, status: "success" });
    return;
  }
  setAutoLaunch({ status: "loading" });
  try {
    const enabled = await invokeCommand("plugin:autostart|is_enabled");
    setAutoLaunch({ enabled: Boolean(enabled), status: "success" });
  } catch (error) {
    getLogger().error("Failed to determine auto-start status", error);
    setAutoLaunch({ status: "error" });
  }
}

/** Registers or removes the log-on start; ignored while a query or change is still under way. */
export async function setAutostart(enabled: boolean): Promise<void> {
  if (!insideShell()) {
    setAutoLaunch({ enabled, status: "success" });
    return;
  }
  const { autoLaunchEnabled: previous, autoLaunchStatus } = getState().settings;
  if (autoLaunchStatus === "loading") return;
  setAutoLaunch({ enabled, status: "loading" });
  try {
    await invokeCommand(enabled ? "plugin:autostart|enable" : "plugin:autostart|disable");
    setAutoLaunch({ status: "success" });
  } catch (error) {
    getLogger().error("Failed to update auto-start preference", error);
    setAutoLaunch({ enabled: previous, status: "error" });
    showErrorSnackbar(AUTOSTART_FAILURE);
  }
}
