// Mounts the main window's one dictation controller for the window's lifetime.
import { useEffect } from "react";
import { DictationController, setAgentStrategyFactory } from "./dictationController";
import { startPillSettingsSync } from "../pill/pillSettings";
import { AgentRecordingStrategy } from "../assistant/recordingStrategy";
import { startAssistantMainWindow } from "../assistant/mainWindow";

let current: DictationController | null = null;

/** The running controller, for the parts of the main window that drive it directly. */
export const runningDictationController = () => current;

export function DictationControllerView() {
  useEffect(() => {
    setAgentStrategyFactory(() => new AgentRecordingStrategy());
    const controller = new DictationController();
    current = controller;
    const stop = controller.start();
    const stopPill = startPillSettingsSync();
    const stopAssistant = startAssistantMainWindow();
    return () => {
      stop();
      stopPill();
      stopAssistant();
      setAgentStrategyFactory(null);
      if (current === controller) current = null;
    };
  }, []);
  return null;
}
