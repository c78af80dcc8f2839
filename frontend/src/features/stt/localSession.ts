// Local transcription while the user speaks: the audio goes to a server session during the recording, so
// the stop costs only the tail and the finalize; without a server session the batch path runs at the end.
import { getLogger, listenEvent, type Unlisten } from "../../bridge";
import { getState } from "../../state/store";
import { discardPromptEcho } from "../llm/sanitize";
import { explicitDeviceIndex, isGpuDevice, normaliseModelSize } from "../user/normalise";
import { currentTranscriptionPrompt, hasAudio, transcribeAudioBatch } from "./batch";
import { baseLanguage, resolveDictationLanguage } from "../language/dictationLanguage";
import { getLocalTranscriptionManager } from "./local/manager";
import type { ServerSession } from "./local/client";
import type { FinalizeOptions, RecordedAudio, SessionResult, TranscriptionSession } from "./types";

const log = getLogger();

const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));

export class LocalStreamingTranscriptionSession implements TranscriptionSession {
  private session: ServerSession | null = null;
  private unlisten: Unlisten | null = null;
  private queued: number[][] = [];
  /** Samples of this recording that reached the session as chunks (queued ones included). */
  private streamed = 0;
  /** Set once the recording's unstreamed tail went to the server session. */
  private tailWritten = false;
  private prompt: string | null = null;
  private startupWarnings: string[] = [];
  /** Counts starts, so a late answer of an abandoned start is not taken up. */
  private generation = 0;

  readonly tellsRequestSent = true;

  supportsStreaming() {
    return false;
  }

  setInterimResultCallback(_callback?: (text: string) => void) {}

  async onRecordingStart(sampleRate: number): Promise<void> {
    this.cleanup();
    this.startupWarnings = [];
    const generation = ++this.generation;
    try {
      this.unlisten = await listenEvent<{ samples?: number[] }>("audio_chunk", (payload) => {
        const samples = payload?.samples;
        if (!samples || samples.length === 0 || this.tailWritten) return;
        this.streamed += samples.length;
        if (this.session) this.session.writeAudioChunk(samples);
        else this.queued.push(samples);
      });
      if (generation !== this.generation) {
        // Cleaned up while the subscription was being made.
        this.unlisten();
        this.unlisten = null;
        return;
      }
      const state = getState();
      const language = await resolveDictationLanguage(state);
      const prompt = currentTranscriptionPrompt();
      const { modelSize, device } = state.settings.aiTranscription;
      const session = await getLocalTranscriptionManager().createStreamingSession({
        model: normaliseModelSize(modelSize),
        preferGpu: isGpuDevice(device),
        sampleRate,
        language: baseLanguage(language),
        initialPrompt: prompt || undefined,
        deviceId: explicitDeviceIndex(device) ?? undefined,
      });
      if (generation !== this.generation) {
        session.cleanup();
        return;
      }
      this.session = session;
      this.prompt = prompt;
      for (const chunk of this.queued) session.writeAudioChunk(chunk);
      this.queued = [];
    } catch (error) {
      const message = messageOf(error);
      this.startupWarnings.push(`Local streaming session unavailable, falling back to batch mode (${message})`);
      log.warning(`[local-stream-session] start failed, falling back (${message})`);
      this.cleanup();
    }
  }

  async finalize(audio: RecordedAudio, options?: FinalizeOptions): Promise<SessionResult> {
    const warnings = [...this.startupWarnings];
    try {
      if (!this.session) {
        log.info("[local-stream-session] no streaming session, using batch fallback");
        options?.onRequestSent?.();
        return await this.batchFallback(audio, warnings);
      }
      const prompt = this.prompt;
      try {
        this.writeTail(audio, "before finalize");
        const result = await this.session.finalize(options?.onRequestSent);
        const text = discardPromptEcho((result.text ?? "").trim(), prompt);
        return {
          rawTranscript: text || null,
          metadata: {
            modelSize: result.model,
            inferenceDevice: result.inferenceDevice,
            transcriptionMode: "local",
            transcriptionPrompt: prompt || null,
            transcriptionDurationMs: Math.round(result.durationMs),
          },
          warnings,
        };
      } catch (error) {
        const warning = `Local streaming transcription failed, falling back to batch mode (${messageOf(error)})`;
        warnings.push(warning);
        log.warning(`[local-stream-session] ${warning} [${error instanceof Error ? error.name : typeof error}]`);
        options?.onRequestSent?.();
        return await this.batchFallback(audio, warnings);
      }
    } finally {
      this.cleanup();
    }
  }

  onRecordingStopped(audio: RecordedAudio): void {
    // Sent now, so the upload runs while the pending row is written rather than before the finalize.
    this.writeTail(audio, "at the stop");
  }

  // The recorder holds back up to one forwarding interval, and a microphone that stalls or delivers in one
  // burst leaves more than that unsent: the recording itself has every sample. A chunk event that arrives
  // after this is already in the tail, so from here on chunks are ignored.
  private writeTail(audio: RecordedAudio, when: string): void {
    if (this.tailWritten || !this.session) return;
    this.tailWritten = true;
    const tail = unstreamedTail(audio.samples, this.streamed);
    if (tail.length === 0) return;
    log.verbose(`[local-stream-session] writing ${tail.length} unstreamed samples ${when}`);
    this.streamed += tail.length;
    this.session.writeAudioChunk(tail);
  }

  private async batchFallback(audio: RecordedAudio, warnings: string[]): Promise<SessionResult> {
    if (!hasAudio(audio)) {
      log.warning(`[local-stream-session] batch fallback skipped (rate=${audio.sampleRate}, samples=${audio.samples?.length ?? 0})`);
      return { rawTranscript: null, metadata: { transcriptionMode: "local", transcriptionPrompt: this.prompt || null }, warnings };
    }
    const result = await transcribeAudioBatch({ samples: audio.samples, sampleRate: audio.sampleRate! });
    return { rawTranscript: result.rawTranscript, metadata: result.metadata, warnings: [...warnings, ...result.warnings] };
  }

  cleanup(): void {
    log.verbose(`[local-stream-session] cleanup (hasSession=${this.session !== null}, hasUnlisten=${this.unlisten !== null})`);
    this.generation += 1;
    this.unlisten?.();
    this.unlisten = null;
    this.session?.cleanup();
    this.session = null;
    this.queued = [];
    this.streamed = 0;
    this.tailWritten = false;
    this.prompt = null;
  }
}

// Only the unstreamed part is copied: the stop's answer holds every sample of the take as plain numbers, and
// converting all of them to take the last interval's worth cost the stop a copy of the whole recording.
function unstreamedTail(samples: RecordedAudio["samples"], streamed: number): Float32Array {
  const length = samples?.length ?? 0;
  if (!samples || streamed >= length) return new Float32Array(0);
  if (samples instanceof Float32Array) return samples.subarray(streamed);
  const tail = new Float32Array(length - streamed);
  for (let i = 0; i < tail.length; i++) tail[i] = samples[streamed + i];
  return tail;
}
