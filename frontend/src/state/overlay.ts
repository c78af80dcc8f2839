// Store changes of the recording overlay: its phase and the microphone levels it draws.
import type { OverlayPhase } from "./clientState";
import { updateState } from "./store";

/** Any phase but recording also drops the levels of the last recording. */
export function setOverlayPhase(phase: OverlayPhase): void {
  updateState((state) => {
    state.overlayPhase = phase;
    if (phase !== "recording") state.audioLevels = [];
  });
}

export function setAudioLevels(levels: number[]): void {
  updateState((state) => {
    state.audioLevels = levels;
  });
}
