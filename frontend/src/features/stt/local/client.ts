// The page's client of one local transcription server build ("cpu" or "gpu"): the back end starts the
// server and reports its address; the page then speaks HTTP to it through the shell (shellFetch).
import { getLogger, invokeCommand, shellFetch } from "../../../bridge";
import type { ModelSize } from "../../../state/clientState";
import { createStreamingDecimator, toFloat32, TARGET_SAMPLE_RATE, type Samples } from "../audio";

export type LocalMode = "cpu" | "gpu";

export const LOCAL_MODELS: readonly ModelSize[] = ["tiny", "base", "small", "medium", "turbo", "large"];

export const REQUEST_TIMEOUT_MS = 120_000;
export const REQUEST_ATTEMPTS = 2;
export const RETRY_BACKOFF_MS = 250;
export const DOWNLOAD_LIMIT_MS = 2_700_000;
export const DOWNLOAD_POLL_MS = 500;
export const BATCH_SLICE_SAMPLES = 16_000;

const log = getLogger();

export class SidecarRequestError extends Error {
  constructor(
    message: string,
    readonly status?: number,
    readonly code?: string,
  ) {
    super(message);
    this.name = "SidecarRequestError";
  }
}

export interface LocalRuntime {
  port: number;
  baseUrl: string;
  pid: number;
}

export interface ModelStatus {
  downloaded: boolean;
  valid: boolean;
  validationError?: string;
  [more: string]: unknown;
}

export interface DownloadJob {
  jobId: string;
  status: "pending" | "running" | "completed" | "failed";
  error?: string;
  progress?: number;
  bytesDownloaded?: number;
  totalBytes?: number;
}

export interface LocalDevice {
  id: string;
  name: string;
  mode: LocalMode;
}

export interface TranscriptionRequest {
  model: string;
  samples: Samples;
  sampleRate: number;
  language?: string;
  initialPrompt?: string;
  deviceId?: string;
  preferGpu?: boolean;
}

export type SessionRequest = Omit<TranscriptionRequest, "samples">;

export interface LocalTranscriptionResult {
  text: string;
  model: string;
  inferenceDevice: string;
  durationMs: number;
  mode: LocalMode;
}

export interface ServerSession {
  readonly sessionId: string;
  writeAudioChunk(samples: Samples): void;
  /** `onSent` is called once the finalize request has left (not when a failed upload ends it first). */
  finalize(onSent?: () => void): Promise<LocalTranscriptionResult>;
  cleanup(): void;
}

interface RequestOptions {
  method?: string;
  body?: BodyInit;
  headers?: Record<string, string>;
  attempts?: number;
  /**
   * The answer's body is not wanted: a successful request ends with its status, which the server sends once
   * it has taken the request, and the body is read and dropped behind it.
   */
  bodyUnread?: boolean;
  /** Called as each attempt's request is in the shell's hands (shellFetch's `onSent`). */
  onSent?: () => void;
}

const errorMessage = (error: unknown) => (error instanceof Error ? error.message : String(error));

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export class LocalTranscriptionClient {
  readonly logPrefix: string;
  private runtime: LocalRuntime | null = null;
  private starting: Promise<LocalRuntime> | null = null;
  readonly readyModels = new Map<string, Promise<void>>();

  constructor(readonly mode: LocalMode) {
    this.logPrefix = `local-sidecar:${mode}`;
  }

  private get MODE() {
    return this.mode.toUpperCase();
  }

  async ensureStarted(): Promise<LocalRuntime> {
    if (this.runtime) return this.runtime;
    if (this.starting) return this.starting;
    this.starting = (async () => {
      try {
        const answer = await invokeCommand(
          "local_transcription_ensure_started",
          { mode: this.mode },
        );
        if (!answer?.running || !answer.baseUrl || !answer.port || !answer.pid) {
          throw new Error(`${this.logPrefix} did not report a running helper`);
        }
        this.runtime = { port: answer.port, baseUrl: answer.baseUrl, pid: answer.pid };
        return this.runtime;
      } catch (error) {
        log.error(`[${this.logPrefix}] Failed to start: ${errorMessage(error)}`);
        throw error;
      } finally {
        this.starting = null;
      }
    })();
    return this.starting;
  }

  /** Forgets the runtime and asks the back end to stop the server; the next request starts it again. */
  resetRuntime(): void {
    this.runtime = null;
    invokeCommand("local_transcription_stop", { mode: this.mode }).catch(() => undefined);
  }

  private async sendOnce(runtime: LocalRuntime, path: string, options: RequestOptions): Promise<unknown> {
    const url = runtime.baseUrl.replace(/\/+$/, "") + path;
    const controller = new AbortController();
    let timer: ReturnType<typeof setTimeout> | undefined;
    const timedOut = new Promise<never>((_, reject) => {
      timer = setTimeout(() => {
        // A request that lost the race is cancelled, so it holds no connection or server work.
        controller.abort();
        reject(new Error(`Request timed out: ${url}`));
      }, REQUEST_TIMEOUT_MS);
    });
    const exchange = (async () => {
      let response;
      try {
        response = await shellFetch(url, {
          method: options.method ?? "GET",
          headers: options.headers,
          body: options.body,
          signal: controller.signal,
          onSent: options.onSent,
          bodyLater: options.bodyUnread,
        });
      } catch (error) {
        throw new SidecarRequestError(errorMessage(error));
      }
      if (response.ok && options.bodyUnread) {
        // Drained once the caller has gone on: the finalize that waits for this status sends its request first.
        setTimeout(() => void response.text().catch(() => ""), 0);
        return null;
      }
      const text = await response.text().catch(() => "");
      if (!response.ok) {
        const fallback = `Sidecar request failed (${response.status})`;
        let message = fallback;
        let code: string | undefined;
        try {
          const parsed = JSON.parse(text) as { error?: { code?: string; message?: string } };
          code = parsed?.error?.code || undefined;
          message = parsed?.error?.message || fallback;
        } catch {
          message = text.trim() || fallback;
        }
        throw new SidecarRequestError(message, response.status, code);
      }
      return text.trim() === "" ? null : (JSON.parse(text) as unknown);
    })();
    try {
      return await Promise.race([exchange, timedOut]);
    } catch (error) {
      if (error instanceof SidecarRequestError) throw error;
      throw new SidecarRequestError(errorMessage(error));
    } finally {
      clearTimeout(timer);
      exchange.catch(() => undefined);
    }
  }

  async request<T>(path: string, options: RequestOptions = {}): Promise<T> {
    const max = options.attempts ?? REQUEST_ATTEMPTS;
    for (let attempt = 1; ; attempt++) {
      const runtime = await this.ensureStarted();
      try {
        return (await this.sendOnce(runtime, path, options)) as T;
      } catch (caught) {
        const error = caught as SidecarRequestError;
        const transport = error.status === undefined;
        const retriable = transport || error.status! >= 500;
        log.warning(
          `[${this.logPrefix}] request failed for ${path} (attempt ${attempt}/${max}, transport=${transport}, retriable=${retriable}): ${error.message}`,
        );
        if (transport) {
          log.warning(`[${this.logPrefix}] disposing runtime due to transport error`);
          this.resetRuntime();
        }
        if (!retriable || attempt >= max) throw error;
        await sleep(RETRY_BACKOFF_MS * attempt);
      }
    }
  }

  getModelStatus(model: string, validate = true): Promise<ModelStatus> {
    return this.request<ModelStatus>(`/v1/models/${encodeURIComponent(model)}/status?validate=${validate}`);
  }

  async listModelStatuses(models: readonly string[] = LOCAL_MODELS, validate = true): Promise<Record<string, ModelStatus>> {
    const statuses = await Promise.all(models.map((m) => this.getModelStatus(m, validate)));
    return Object.fromEntries(models.map((m, i) => [m, statuses[i]]));
  }

  async listDevices(): Promise<LocalDevice[]> {
    const answer = await this.request<{ devices?: { id: string; name: string }[] }>("/v1/devices", { attempts: 1 });
    return (answer?.devices ?? []).map((d) => ({ ...d, mode: this.mode }));
  }

  private async runDownload(model: string, onProgress?: (job: DownloadJob) => void): Promise<void> {
    const started = Date.now();
    const path = `/v1/models/${encodeURIComponent(model)}/download`;
    let job = await this.request<DownloadJob>(path, { method: "POST" });
    for (;;) {
      onProgress?.(job);
      if (job.status === "completed") return;
      if (job.status === "failed") throw new Error(job.error || `Model download failed for '${model}' (${this.MODE})`);
      if (Date.now() - started >= DOWNLOAD_LIMIT_MS) throw new Error(`Model download timed out for '${model}' (${this.MODE})`);
      await sleep(DOWNLOAD_POLL_MS);
      job = await this.request<DownloadJob>(`${path}/${encodeURIComponent(job.jobId)}`, { attempts: 1 });
    }
  }

  private failedValidation(model: string, status: ModelStatus): Error {
    return new Error(status.validationError || `Model '${model}' failed validation (${this.MODE})`);
  }

  markReady(model: string): void {
    this.readyModels.set(model, Promise.resolve());
  }

  forgetModel(model: string): void {
    this.readyModels.delete(model);
  }

  ensureModelReady(model: string): Promise<void> {
    const known = this.readyModels.get(model);
    if (known) return known;
    const ready = (async () => {
      let status = await this.getModelStatus(model, true);
      if (!status.downloaded || !status.valid) {
        await this.runDownload(model);
        status = await this.getModelStatus(model, true);
        if (!status.downloaded || !status.valid) throw this.failedValidation(model, status);
      }
    })();
    this.readyModels.set(model, ready);
    ready.catch(() => {
      if (this.readyModels.get(model) === ready) this.readyModels.delete(model);
    });
    return ready;
  }

  async downloadModel(model: string, onProgress?: (job: DownloadJob) => void): Promise<ModelStatus> {
    await this.runDownload(model, onProgress);
    const status = await this.getModelStatus(model, true);
    if (!status.downloaded || !status.valid) throw this.failedValidation(model, status);
    this.markReady(model);
    return status;
  }

  async deleteModel(model: string): Promise<unknown> {
    const answer = await this.request<unknown>(`/v1/models/${encodeURIComponent(model)}`, { method: "DELETE" });
    this.forgetModel(model);
    return answer;
  }

  prewarm(model: string): Promise<void> {
    return this.ensureModelReady(model);
  }

  async createStreamingSession(request: SessionRequest): Promise<ServerSession> {
    await this.ensureModelReady(request.model);
    const decimate = createStreamingDecimator(request.sampleRate);
    const declaredRate = decimate ? TARGET_SAMPLE_RATE : request.sampleRate;
    const deviceId = request.deviceId?.trim().toLowerCase();
    const body: Record<string, unknown> = { model: request.model, sampleRate: declaredRate };
    if (request.language) body.language = request.language;
    if (request.initialPrompt) body.initialPrompt = request.initialPrompt;
    if (deviceId && deviceId.startsWith(`${this.mode}:`)) body.deviceId = deviceId;
    const created = await this.request<{ sessionId: string }>("/v1/transcriptions/sessions", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(body),
    });
    const sessionId = created.sessionId;
    this.markReady(request.model);
    log.info(`[${this.logPrefix}] created streaming session ${sessionId}`);
    return this.openSession(sessionId, request.model, decimate);
  }

  private openSession(sessionId: string, model: string, decimate: ((chunk: Samples) => Float32Array) | null): ServerSession {
    const base = `/v1/transcriptions/sessions/${encodeURIComponent(sessionId)}`;
    let released = false;
    let finalizing = false;
    let failure: unknown = null;
    let queue: Promise<void> = Promise.resolve();
    let outcome: Promise<LocalTranscriptionResult> | null = null;
    // Uploads not yet finished, and the newest one while it waits behind another: pieces that come in
    // meanwhile join it (up to a slice's size), so a busy machine sends the backlog in a few requests
    // instead of one round trip per 100 ms piece. The samples and their order stay the same.
    let unfinished = 0;
    let joinable: { pieces: Float32Array[]; length: number } | null = null;

    const release = () => {
      if (released) return;
      released = true;
      this.request(base, { method: "DELETE", attempts: 1 }).catch((error) =>
        log.verbose(`[${this.logPrefix}] failed to release session ${sessionId}: ${errorMessage(error)}`),
      );
    };

    return {
      sessionId,
      writeAudioChunk: (samples) => {
        if (released || finalizing) return;
        const floats = toFloat32(samples);
        const piece = decimate ? decimate(floats) : floats;
        if (piece.length === 0 || failure) return;
        const copy = Float32Array.from(piece);
        if (joinable && joinable.length + copy.length <= BATCH_SLICE_SAMPLES) {
          joinable.pieces.push(copy);
          joinable.length += copy.length;
          return;
        }
        const upload = { pieces: [copy], length: copy.length };
        joinable = unfinished > 0 ? upload : null;
        unfinished += 1;
        queue = queue.then(async () => {
          if (joinable === upload) joinable = null;
          try {
            if (released || failure) return;
            await this.request(`${base}/chunks`, {
              method: "POST",
              headers: { "Content-Type": "application/octet-stream" },
              body: littleEndianFloats(joinPieces(upload.pieces, upload.length)),
              attempts: 1,
              // The finalize waits for the last upload: its status is enough, and two fewer round trips.
              bodyUnread: true,
            });
          } catch (error) {
            if (!failure) {
              failure = error;
              log.warning(`[${this.logPrefix}] failed to stream audio chunk (${errorMessage(error)})`);
            }
          } finally {
            unfinished -= 1;
          }
        });
      },
      finalize: (onSent) => {
        finalizing = true;
        outcome ??= (async () => {
          try {
            await queue;
            if (failure) {
              log.warning(`[${this.logPrefix}] finalize aborting due to queued chunk error: ${errorMessage(failure)}`);
              throw failure;
            }
            log.info(`[${this.logPrefix}] finalize request for session ${sessionId}`);
            const answer = await this.request<Omit<LocalTranscriptionResult, "mode">>(`${base}/finalize`, { method: "POST", onSent });
            log.info(`[${this.logPrefix}] finalize response received (${(answer?.text ?? "").length} chars)`);
            this.markReady(model);
            return { ...answer, mode: this.mode };
          } finally {
            release();
          }
        })();
        return outcome;
      },
      cleanup: release,
    };
  }

  async transcribe(request: TranscriptionRequest): Promise<LocalTranscriptionResult> {
    try {
      return await this.transcribeOnce(request);
    } catch (error) {
      const missing =
        error instanceof SidecarRequestError && error.status === 404 && (!error.code || error.code === "model_not_downloaded");
      if (!missing) throw error;
      this.forgetModel(request.model);
      await this.runDownload(request.model);
      return this.transcribeOnce(request);
    }
  }

  private async transcribeOnce(request: TranscriptionRequest): Promise<LocalTranscriptionResult> {
    const { samples, ...rest } = request;
    const session = await this.createStreamingSession(rest);
    try {
      const all = toFloat32(samples);
      for (let at = 0; at < all.length; at += BATCH_SLICE_SAMPLES) session.writeAudioChunk(all.subarray(at, at + BATCH_SLICE_SAMPLES));
      return await session.finalize();
    } catch (error) {
      session.cleanup();
      throw error;
    }
  }
}

/** The samples as raw 32-bit little-endian floats. */
function joinPieces(pieces: Float32Array[], length: number): Float32Array {
  if (pieces.length === 1) return pieces[0];
  const out = new Float32Array(length);
  let at = 0;
  for (const p of pieces) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}

export function littleEndianFloats(samples: Float32Array): Uint8Array<ArrayBuffer> {
  const bytes = new Uint8Array(samples.length * 4);
  const view = new DataView(bytes.buffer);
  for (let i = 0; i < samples.length; i++) view.setFloat32(i * 4, samples[i], true);
  return bytes;
}
