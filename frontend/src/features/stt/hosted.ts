// The hosted dictation service's session. This build has no hosted server, so its start fails and no
// request leaves the machine.
import { getLogger, listenEvent } from "../../bridge";
import type { SessionResult, TranscriptionSession } from "./types";

const log = getLogger();

export const HOSTED_UNAVAILABLE =
  "Hosted transcription is not available in this build: no server is configured. Use Local or a provider API key instead.";
export const HOSTED_START_FAILED = "Unable to connect to the server. Please check your internet connection or try signing in again.";

export class HostedStreamingSession implements TranscriptionSession {
  /** The hosted service takes the dictation's tone with the finalize. */
  readonly readsStopContext = true;

  supportsStreaming() {
    return true;
  }

  setInterimResultCallback(_callback?: (text: string) => void) {}

  async onRecordingStart(_sampleRate?: number): Promise<void> {
    const unlisten = await listenEvent("audio_chunk", () => undefined);
    try {
      throw new Error(HOSTED_UNAVAILABLE);
    } catch (error) {
      unlisten();
      log.error("[NewServer] Failed to start streaming:", error);
      throw new Error(HOSTED_START_FAILED);
    }
  }

  async finalize(_audio?: unknown): Promise<SessionResult> {
    return { rawTranscript: null, metadata: { transcriptionMode: "cloud" }, warnings: [] };
  }

  cleanup() {}
}
