// Mounts the main window's one dictation controller for the window's lifetime.
import { useEffect } from "react";
import { DictationController } from "./dictationController";
import { startPillSettingsSync } from "../pill/pillSettings";

let current: DictationController | null = null;

/** The running controller, for the parts of the main window that drive it directly. */
export const runningDictationController = () => current;

export function DictationControllerView() {
  useEffect(() => {
    const controller = new DictationController();
    current = controller;
    const stop = controller.start();
    const stopPill = startPillSettingsSync();
    return () => {
      stop();
      stopPill();
      if (current === controller) current = null;
    };
  }, []);
  return null;
}
