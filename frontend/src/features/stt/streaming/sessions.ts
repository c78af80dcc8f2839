// The streaming sessions: each wraps one provider connection in the session contract. A connection that
// cannot be made never fails the start; the recording then ends with no text and a warning.
import { getLogger, listenEvent, type Unlisten } from "../../../bridge";
import { getState } from "../../../state/store";
import { resolveDictationLanguage } from "../../language/dictationLanguage";
import { currentTranscriptionPrompt } from "../batch";
import type { RecordedAudio, SessionResult, TranscriptionSession } from "../types";
import {
  createAzureStreamingSession,
  openAssemblyAIStream,
  openDeepgramStream,
  openElevenLabsStream,
  type AzureStreamHandle,
  type StreamHandle,
} from "./providers";

const log = getLogger();

abstract class StreamingSession<H extends StreamHandle> implements TranscriptionSession {
  protected connection: H | null = null;
  protected interim: ((text: string) => void) | undefined;
  /** Counts starts and clean-ups, so a connection that arrives after a clean-up is closed, not kept. */
  protected generation = 0;

  constructor(
    protected readonly provider: string,
    protected readonly label: string,
    protected readonly key: string,
  ) {}

  supportsStreaming() {
    return true;
  }

  setInterimResultCallback(callback: (text: string) => void) {
    this.interim = callback;
  }

  protected abstract open(sampleRate: number): Promise<H>;

  async onRecordingStart(sampleRate: number): Promise<void> {
    const generation = ++this.generation;
    try {
      const connection = await this.open(sampleRate);
      if (generation === this.generation) this.connection = connection;
      else this.dropLate(connection);
    } catch (error) {
      log.error(`[${this.provider}] Failed to start streaming:`, error);
      this.connection = null;
    }
  }

  /** Closes a connection whose recording was cleaned up while it was being made. */
  protected dropLate(connection: H): void {
    connection.cleanup();
  }

  protected async connectionForFinalize(): Promise<H | null> {
    return this.connection;
  }

  async finalize(_audio?: RecordedAudio): Promise<SessionResult> {
    const connection = await this.connectionForFinalize();
    const metadata = { inferenceDevice: this.label, transcriptionMode: "api" as const };
    if (!connection) {
      return { rawTranscript: null, metadata, warnings: [`${this.provider} streaming session was not established`] };
    }
    const started = performance.now();
    try {
      const text = await connection.finalize();
      return { rawTranscript: text || null, metadata: { ...metadata, transcriptionDurationMs: Math.round(performance.now() - started) }, warnings: [] };
    } catch (error) {
      const message = (error instanceof Error && error.message) || "Unknown error";
      return { rawTranscript: null, metadata, warnings: [`${this.provider} finalization failed: ${message}`] };
    }
  }

  cleanup(): void {
    this.generation += 1;
    this.connection?.cleanup();
    this.connection = null;
  }
}

export class DeepgramStreamingSession extends StreamingSession<StreamHandle> {
  private starting: Promise<StreamHandle | null> | null = null;

  constructor(key: string) {
    super("Deepgram", "API • Deepgram (Streaming)", key);
  }

  protected async open(sampleRate: number) {
    const language = await resolveDictationLanguage(getState());
    return openDeepgramStream(this.key, sampleRate, language, (t) => this.interim?.(t));
  }

  // The socket opens while the user already speaks (audio is queued meanwhile); finalize waits for it.
  async onRecordingStart(sampleRate: number): Promise<void> {
    const generation = ++this.generation;
    this.starting = this.open(sampleRate).then(
      (connection) => {
        // A start that arrives after a clean-up is closed at once.
        if (generation !== this.generation) {
          this.dropLate(connection);
          return null;
        }
        this.connection = connection;
        return connection;
      },
      (error) => {
        log.error("[Deepgram] Failed to start streaming:", error);
        return null;
      },
    );
  }

  protected async connectionForFinalize() {
    if (this.starting) await this.starting;
    return this.connection;
  }

  cleanup(): void {
    this.starting = null;
    super.cleanup();
  }
}

export class ElevenLabsStreamingSession extends StreamingSession<StreamHandle> {
  constructor(key: string) {
    super("ElevenLabs", "API • ElevenLabs (Streaming)", key);
  }

  protected open(sampleRate: number) {
    return openElevenLabsStream(this.key, sampleRate, (t) => this.interim?.(t));
  }
}

export class AssemblyAIStreamingSession extends StreamingSession<StreamHandle> {
  constructor(key: string) {
    super("AssemblyAI", "API • AssemblyAI (Streaming)", key);
  }

  protected open(sampleRate: number) {
    return openAssemblyAIStream(this.key, sampleRate, (t) => this.interim?.(t));
  }
}

export class AzureStreamingSession extends StreamingSession<AzureStreamHandle> {
  private unlisten: Unlisten | null = null;

  constructor(
    key: string,
    private region: string,
  ) {
    super("Azure", "API • Azure (Streaming)", key);
  }

  supportsStreaming() {
    return false;
  }

  protected async open(sampleRate: number) {
    const state = getState();
    const language = await resolveDictationLanguage(state);
    const prompt = currentTranscriptionPrompt();
    const handle = await createAzureStreamingSession({
      subscriptionKey: this.key,
      region: this.region,
      sampleRate,
      language,
      prompt: prompt || undefined,
    });
    const unlisten = await listenEvent<{ samples?: number[] }>("audio_chunk", (payload) => handle.writeAudioChunk(payload?.samples));
    (handle as AzureStreamHandle & { unlisten?: Unlisten }).unlisten = unlisten;
    this.unlisten = unlisten;
    return handle;
  }

  protected dropLate(connection: AzureStreamHandle): void {
    (connection as AzureStreamHandle & { unlisten?: Unlisten }).unlisten?.();
    connection.cleanup();
  }

  cleanup(): void {
    super.cleanup();
    this.unlisten?.();
    this.unlisten = null;
  }
}
