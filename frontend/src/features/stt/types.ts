// The contract between the dictation controller and the speech-to-text sessions, and the records they share.

export interface TranscriptionMetadata {
  modelSize?: string | null;
  inferenceDevice?: string | null;
  transcriptionMode?: "api" | "local" | "cloud" | null;
  transcriptionDurationMs?: number;
  transcriptionPrompt?: string | null;
  transcriptionApiKeyId?: string | null;
}

export interface SessionResult {
  /** Null or empty: nothing was recognised. */
  rawTranscript: string | null;
  metadata: TranscriptionMetadata;
  warnings: string[];
  processedTranscript?: string;
  postProcessMetadata?: unknown;
}

export interface RecordedAudio {
  samples: Float32Array | ArrayLike<number> | null | undefined;
  sampleRate: number | null | undefined;
}

export interface FinalizeOptions {
  toneId?: string | null;
  a11yInfo?: unknown;
  /** Called once the request that the answer comes from has left (see `tellsRequestSent`). */
  onRequestSent?: () => void;
}

/** One recording's way to text; a session serves one recording and is then dropped. */
export interface TranscriptionSession {
  supportsStreaming(): boolean;
  setInterimResultCallback(callback: (text: string) => void): void;
  onRecordingStart(sampleRate: number): Promise<void>;
  /**
   * Told the whole recording as soon as the recorder stopped, before the pending history row is written: a
   * session that streams can send what its chunks missed meanwhile. It must return at once.
   */
  onRecordingStopped?(audio: RecordedAudio): void;
  finalize(audio: RecordedAudio, options?: FinalizeOptions): Promise<SessionResult>;
  /**
   * True when `finalize` calls `onRequestSent` once its last request has left. The controller writes the
   * pending history row after that, so the row's work on the page's thread does not hold the request up;
   * other sessions get the row written beside their finalize from its start.
   */
  readonly tellsRequestSent?: boolean;
  /**
   * True when `finalize` reads `toneId` or `a11yInfo`: its finalize then waits for the stop's context
   * queries. Any other session's finalize starts as soon as the recorder has answered, and gets neither.
   */
  readonly readsStopContext?: boolean;
  cleanup(): void;
}

export type TranscriptionChoice =
  | {
      mode: "api";
      provider: string;
      apiKeyId: string | null;
      apiKeyValue: string;
      transcriptionModel: string | null;
      warnings: string[];
    }
  | {
      mode: "local";
      gpuEnumerationEnabled: boolean;
      transcriptionDevice: string | null;
      transcriptionModelSize: string | null;
      warnings: string[];
    }
  | { mode: "cloud"; warnings: string[] };

/** The audio and hints one transcriber call gets. */
export interface TranscribeInput {
  samples: Float32Array | ArrayLike<number> | null | undefined;
  sampleRate: number;
  prompt?: string;
  /** The base language code ("pt" for "pt-BR"), or "auto". */
  language?: string;
  /** The whole dictation code, for the transcribers that tell regional languages apart. */
  dictationLanguage?: string;
}

export interface SegmentMetadata {
  inferenceDevice?: string | null;
  modelSize?: string | null;
  transcriptionMode?: "api" | "local" | "cloud" | null;
}

export interface TranscribeOutput {
  text: string;
  metadata: SegmentMetadata | null;
}

/** The text form of a failure as the page shows it: a text as it is, an error as "Name: message". */
export { errorText } from "../../state/notices";
