// Asks for the microphone and accessibility permissions at start and then every second (a poll still
// running makes the next one skip) and keeps the answers in the store. While the window is hidden (a
// hidden start, or "main" closed to the tray) the polls after the first are skipped too, and one runs as
// soon as it shows again: a hidden page has nobody to show an answer to, and the first answer, which
// starts the keyboard listener, always comes. The timer itself stops while hidden, so a page at rest in
// the tray is not woken every second for nothing.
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
    let running = false;
    const poll = async () => {
      if (running) return;
      running = true;
      try {
        const [microphone, accessibility] = await Promise.all([
          ask("check_microphone_permission", "Failed to fetch microphone permission"),
          ask("check_accessibility_permission", "Failed to fetch accessibility permission"),
        ]);
        if (mounted) putPermissions(microphone, accessibility);
      } finally {
        running = false;
      }
    };
    // Its first run polls at once, as a show does.
    const start = () => startPeriodic(poll, PERMISSION_POLL_MS);
    let stop: (() => void) | null = start();
    const hidden = () => document.visibilityState === "hidden";
    if (hidden()) {
      stop();
      stop = null;
    }
    const visibilityChanged = () => {
      if (!mounted) return;
      if (!hidden()) stop ??= start();
      else if (stop) {
        stop();
        stop = null;
      }
    };
    document.addEventListener("visibilitychange", visibilityChanged);
    return () => {
      mounted = false;
      stop?.();
      document.removeEventListener("visibilitychange", visibilityChanged);
    };
  }, []);
  return null;
}
