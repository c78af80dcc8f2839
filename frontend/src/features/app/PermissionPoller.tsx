// Asks for the microphone and accessibility permissions at start and then every second (a poll still
// running makes the next one skip) and keeps the answers in the store.
import { useEffect } from "react";
import { invokeCommand } from "../../bridge/ipc";
import { putPermissions } from "../../state/background";
import { startPeriodic } from "./periodic";

export const PERMISSION_POLL_MS = 1000;

const ask = (command: "check_microphone_permission" | "check_accessibility_permission", failure: string) =>
  invokeCommand(command).catch((error) => {
    console.error(failure, error);
    return null;
  });

export function PermissionPoller() {
  useEffect(() => {
    let mounted = true;
    const stop = startPeriodic(async () => {
      const [microphone, accessibility] = await Promise.all([
        ask("check_microphone_permission", "Failed to fetch microphone permission"),
        ask("check_accessibility_permission", "Failed to fetch accessibility permission"),
      ]);
      if (mounted) putPermissions(microphone, accessibility);
    }, PERMISSION_POLL_MS);
    return () => {
      mounted = false;
      stop();
    };
  }, []);
  return null;
}
