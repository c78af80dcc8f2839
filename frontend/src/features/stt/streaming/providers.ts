// The streaming connections of Deepgram, ElevenLabs and AssemblyAI (WebSockets opened by the page), the
// Azure speech one (the client library's continuous recognition), and the key tests of these providers.
import { endpointUrl } from "../../../bridge";
import { convertFloat32ToBase64PCM16, convertFloat32ToPCM16, createLinearResampler, toFloat32, type Samples } from "../audio";
import { azureLocaleFor, phrasesOf } from "../providers/batch";
import { createAzureRecognizer, type AzureRecognizer } from "../providers/azureSpeech";
import { chunkLimits, SocketStream } from "./socketStream";

export interface StreamHandle {
  finalize(): Promise<string>;
  cleanup(): void;
}

export const DEEPGRAM_FINALIZE_WAIT_MS = 3000;
export const ELEVENLABS_FINALIZE_WAIT_MS = 6000;
export const ASSEMBLYAI_FINALIZE_WAIT_MS = 2000;
export const AZURE_FINALIZE_WAIT_MS = 2000;

class DeepgramStream extends SocketStream implements StreamHandle {
  protected queueBeforeOpen = true;

  constructor(rate: number, onInterim?: (text: string) => void) {
    super("[Deepgram WebSocket]", chunkLimits(rate, 20), onInterim);
  }

  async start(key: string, rate: number, language: string): Promise<void> {
    await this.subscribe();
    const query = new URLSearchParams({
      encoding: "linear16",
      sample_rate: String(rate),
      model: "nova-3",
      punctuate: "true",
      smart_format: "true",
      interim_results: "true",
      endpointing: "300",
    });
    if (language) query.set("language", language);
    await this.connect(`${endpointUrl("deepgramStreaming", "/v1/listen")}?${query}`, ["token", key]);
  }

  protected onOpen() {
    this.flush(false);
  }

  protected sendPiece(piece: Float32Array) {
    this.socket!.send(convertFloat32ToPCM16(piece));
  }

  protected onMessage(message: Record<string, unknown>) {
    if (message.type === "Results") {
      const channel = message.channel as { alternatives?: { transcript?: string }[] } | undefined;
      const text = channel?.alternatives?.[0]?.transcript ?? "";
      if (message.is_final === true && text) {
        this.commit(text);
        if (message.speech_final === true && this.finalizing) this.completeFinalize();
      } else if (message.is_final !== true && text) {
        this.partial = text;
      }
      return;
    }
    if (message.type === "Metadata") console.debug(`${this.tag} metadata`, message);
    else if (message.type === "Error" || "error" in message) console.error(`${this.tag} error`, message);
  }

  protected onClose() {
    if (this.finalizePending) this.completeFinalize();
    this.cleanup();
  }

  async finalize(): Promise<string> {
    if (this.finalizing) return this.currentTranscript();
    this.finalizing = true;
    this.flush(true);
    if (!this.open) {
      this.cleanup();
      return this.currentTranscript();
    }
    const ended = this.waitForEnd(DEEPGRAM_FINALIZE_WAIT_MS);
    this.socket!.send(JSON.stringify({ type: "CloseStream" }));
    await ended;
    this.cleanup();
    return this.currentTranscript();
  }
}

/** Starts a Deepgram connection; resolves once its socket is open. */
export async function openDeepgramStream(key: string, rate: number, language: string, onInterim?: (text: string) => void): Promise<StreamHandle> {
  const stream = new DeepgramStream(rate, onInterim);
  try {
    await stream.start(key, rate, language);
  } catch (error) {
    stream.cleanup();
    throw error;
  }
  return stream;
}

export const ELEVENLABS_RATES = [8000, 16000, 22050, 24000, 44100, 48000];

/** The rate declared to ElevenLabs: the capture rate when it takes it, else the nearest (the lower on a tie). */
export function elevenLabsRate(rate: number): number {
  if (ELEVENLABS_RATES.includes(rate)) return rate;
  let best = ELEVENLABS_RATES[0];
  for (const candidate of ELEVENLABS_RATES) if (Math.abs(candidate - rate) < Math.abs(best - rate)) best = candidate;
  return best;
}

class ElevenLabsStream extends SocketStream implements StreamHandle {
  private resample: ((chunk: Samples) => Float32Array) | null;

  constructor(
    private captureRate: number,
    private declaredRate: number,
    onInterim?: (text: string) => void,
  ) {
    super("[ElevenLabs WebSocket]", chunkLimits(declaredRate, 20), onInterim);
    // A rate the service does not take is converted to the declared one rather than sent mislabelled.
    this.resample = captureRate === declaredRate ? null : createLinearResampler(captureRate, declaredRate);
  }

  protected convert(samples: Float32Array) {
    return this.resample ? this.resample(samples) : samples;
  }

  async start(key: string): Promise<void> {
    const response = await fetch(endpointUrl("elevenlabs", "/v1/single-use-token/realtime_scribe"), {
      method: "POST",
      headers: { "xi-api-key": key },
    });
    if (!response.ok) {
      const body = await response.text().catch(() => "");
      throw new Error(`Failed to get ElevenLabs token: ${response.status} ${body || "Unknown error"}`);
    }
    const { token } = (await response.json()) as { token: string };
    const query = `token=${encodeURIComponent(token)}&model_id=scribe_v2_realtime&audio_format=pcm_${this.declaredRate}&commit_strategy=vad`;
    const url = `${endpointUrl("elevenlabsStreaming", "/v1/speech-to-text/realtime")}?${query}`;
    console.debug(`${this.tag} connecting to ${url.replace(encodeURIComponent(token), "***")}`);
    await this.connect(url);
    await this.subscribe();
  }

  protected sendPiece(piece: Float32Array, last: boolean) {
    this.socket!.send(
      JSON.stringify({ message_type: "input_audio_chunk", audio_base_64: convertFloat32ToBase64PCM16(piece), commit: last, sample_rate: this.declaredRate }),
    );
  }

  protected onMessage(message: Record<string, unknown>) {
    const kind = message.message_type ?? message.type;
    if (kind === "committed_transcript") {
      this.commit(typeof message.text === "string" ? message.text : "");
      this.completeFinalize();
    } else if (kind === "partial_transcript") {
      this.partial = typeof message.text === "string" ? message.text : "";
    } else if (kind === "session_started") {
      console.debug(`${this.tag} session started`);
    } else if (kind === "error" || kind === "input_error") {
      console.error(`${this.tag} error`, message);
    }
  }

  async finalize(): Promise<string> {
    if (this.finalizing) return this.currentTranscript();
    this.finalizing = true;
    this.flush(true);
    if (!this.open) {
      this.cleanup();
      return this.currentTranscript();
    }
    await this.waitForEnd(ELEVENLABS_FINALIZE_WAIT_MS);
    this.cleanup();
    return this.currentTranscript();
  }

  get rates() {
    return { capture: this.captureRate, declared: this.declaredRate };
  }
}

export async function openElevenLabsStream(key: string, rate: number, onInterim?: (text: string) => void): Promise<StreamHandle> {
  const declared = elevenLabsRate(rate);
  if (declared !== rate) {
    console.warn(`[ElevenLabs WebSocket] Sample rate ${rate} not supported, using ${declared}. Audio may be distorted.`);
  }
  const stream = new ElevenLabsStream(rate, declared, onInterim);
  try {
    await stream.start(key);
  } catch (error) {
    stream.cleanup();
    throw error;
  }
  return stream;
}

class AssemblyAIStream extends SocketStream implements StreamHandle {
  private trackedTurn = 0;
  private closed: (() => void) | null = null;

  constructor(rate: number, onInterim?: (text: string) => void) {
    super("[AssemblyAI WebSocket]", chunkLimits(rate, 50), onInterim);
  }

  async start(key: string, rate: number): Promise<void> {
    const base = endpointUrl("assemblyaiStreaming", "/v3/ws");
    console.debug(`${this.tag} connecting to ${base}?sample_rate=${rate}`);
    await this.connect(`${base}?sample_rate=${rate}&token=${encodeURIComponent(key)}`);
    await this.subscribe();
  }

  protected sendPiece(piece: Float32Array) {
    this.socket!.send(convertFloat32ToPCM16(piece));
  }

  protected onMessage(message: Record<string, unknown>) {
    if (message.type !== "Turn") return;
    const transcript = typeof message.transcript === "string" ? message.transcript : "";
    if (message.end_of_turn === true) {
      const t = transcript.trim();
      if (t) this.committed = this.committed ? `${this.committed} ${t}` : t;
      if (t) this.onInterim?.(t);
      if (message.turn_order === this.trackedTurn) this.partial = "";
    } else if (message.turn_order !== this.trackedTurn) {
      this.trackedTurn = message.turn_order as number;
      this.partial = transcript;
    }
  }

  protected onClose() {
    this.closed?.();
    this.cleanup();
  }

  async finalize(): Promise<string> {
    if (this.finalizing) return this.currentTranscript();
    this.finalizing = true;
    this.flush(true);
    if (!this.open) {
      this.cleanup();
      return this.committed;
    }
    await new Promise<void>((resolve) => {
      const timer = setTimeout(resolve, ASSEMBLYAI_FINALIZE_WAIT_MS);
      this.closed = () => {
        clearTimeout(timer);
        resolve();
      };
      this.socket!.send(JSON.stringify({ type: "Terminate" }));
    });
    this.closed = null;
    this.cleanup();
    return this.currentTranscript();
  }
}

export async function openAssemblyAIStream(key: string, rate: number, onInterim?: (text: string) => void): Promise<StreamHandle> {
  const stream = new AssemblyAIStream(rate, onInterim);
  try {
    await stream.start(key, rate);
  } catch (error) {
    stream.cleanup();
    throw error;
  }
  return stream;
}

export interface AzureStreamHandle extends StreamHandle {
  writeAudioChunk(samples: Samples): void;
}

export async function createAzureStreamingSession(args: {
  subscriptionKey: string;
  region: string;
  sampleRate: number;
  language: string;
  prompt?: string;
}): Promise<AzureStreamHandle> {
  const recognizer: AzureRecognizer = await createAzureRecognizer({
    subscriptionKey: args.subscriptionKey.trim(),
    region: args.region.trim(),
    locale: azureLocaleFor(args.language),
    format: { sampleRate: args.sampleRate, bitsPerSample: 16, channels: 1 },
    phrases: phrasesOf(args.prompt),
  });
  let committed = "";
  let finalizing = false;
  try {
    await recognizer.startContinuous({
      recognized: (text) => {
        const t = text.trim();
        if (t) committed = committed ? `${committed} ${t}` : t;
      },
      noMatch: () => console.debug("[Azure Streaming] no match"),
      recognizing: (text) => console.debug("[Azure Streaming] recognizing:", text),
      canceled: (details, code) => console.warn(`[Azure Streaming] canceled: ${details} (${code})`),
      sessionStarted: () => console.debug("[Azure Streaming] session started"),
      sessionStopped: () => console.debug("[Azure Streaming] session stopped"),
    });
  } catch (error) {
    recognizer.close();
    throw new Error(`Failed to start Azure recognition: ${error instanceof Error ? error.message : String(error)}`);
  }
  return {
    writeAudioChunk(samples) {
      if (finalizing) {
        console.warn("[Azure Streaming] Attempted to write chunk after finalization");
        return;
      }
      recognizer.write(convertFloat32ToPCM16(toFloat32(samples)));
    },
    async finalize() {
      if (finalizing) return committed;
      finalizing = true;
      recognizer.closeStream();
      await Promise.race([recognizer.stopContinuous().catch(() => undefined), new Promise((r) => setTimeout(r, AZURE_FINALIZE_WAIT_MS))]);
      recognizer.close();
      return committed;
    },
    cleanup() {
      if (finalizing) return;
      recognizer.closeStream();
      recognizer.close();
    },
  };
}

export function deepgramTestIntegration({ apiKey }: { apiKey: string }): Promise<boolean> {
  return new Promise((resolve) => {
    let settled = false;
    const done = (answer: boolean) => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      resolve(answer);
    };
    const socket = new WebSocket(`${endpointUrl("deepgramStreaming", "/v1/listen")}?encoding=linear16&sample_rate=16000&model=nova-3`, ["token", apiKey]);
    const timer = setTimeout(() => {
      socket.close();
      done(false);
    }, 5000);
    socket.onopen = () => {
      socket.close();
      done(true);
    };
    socket.onerror = () => done(false);
    socket.onclose = (event) => {
      if ([1008, 4001, 4003].includes(event.code)) done(false);
    };
  });
}

export async function assemblyaiTestIntegration({ apiKey }: { apiKey: string }): Promise<boolean> {
  try {
    const response = await fetch(endpointUrl("assemblyai", "/v2/transcript"), { headers: { Authorization: apiKey } });
    return response.ok || response.status === 404;
  } catch {
    return false;
  }
}

export async function elevenlabsTestIntegration({ apiKey }: { apiKey: string }): Promise<boolean> {
  try {
    const response = await fetch(endpointUrl("elevenlabs", "/v1/user"), { headers: { "xi-api-key": apiKey } });
    return response.ok;
  } catch {
    return false;
  }
}
