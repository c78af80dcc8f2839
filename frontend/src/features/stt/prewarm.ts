// The local model warm-up of the main window: once per run, as soon as the window is initialised with local
// transcription selected, the server is started and the chosen model made ready, so the first dictation
// does not wait for either.
import { useEffect } from "react";
import { getLogger } from "../../bridge";
import { useClientState } from "../../state/store";
import { isGpuDevice, normaliseModelSize } from "../user/normalise";
import { getLocalTranscriptionManager } from "./local/manager";

let warmed = false;

export async function prewarmLocalModel(settings: { modelSize: string; device: string }): Promise<void> {
  const log = getLogger();
  const started = performance.now();
  try {
    await getLocalTranscriptionManager().prewarm({ model: normaliseModelSize(settings.modelSize), preferGpu: isGpuDevice(settings.device) });
    log.info(`[prewarm] local transcription model ready in ${Math.round(performance.now() - started)}ms`);
  } catch (error) {
    log.warning(`[prewarm] local transcription failed: ${error instanceof Error ? error.message : String(error)}`);
  }
}

export function useLocalModelPrewarm(): void {
  const initialized = useClientState((s) => s.initialized);
  const mode = useClientState((s) => s.settings.aiTranscription.mode);
  const modelSize = useClientState((s) => s.settings.aiTranscription.modelSize);
  const device = useClientState((s) => s.settings.aiTranscription.device);
  useEffect(() => {
    if (warmed || !initialized || mode !== "local") return;
    warmed = true;
    void prewarmLocalModel({ modelSize, device });
  }, [initialized, mode, modelSize, device]);
}

/** Lets the next test warm up again (the page does it once per run). */
export function resetLocalModelPrewarmForTests(): void {
  warmed = false;
}
