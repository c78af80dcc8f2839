// One client per server build; the GPU build is preferred when the settings name a GPU device, and once
// it fails the CPU build serves for the rest of the page's life.
import { getLogger } from "../../../bridge";
import {
  LOCAL_MODELS,
  LocalTranscriptionClient,
  SidecarRequestError,
  type DownloadJob,
  type LocalDevice,
  type ModelStatus,
  type SessionRequest,
  type TranscriptionRequest,
} from "./client";

const log = getLogger();

const errorMessage = (error: unknown) => (error instanceof Error ? error.message : String(error));

function fallbackApplies(error: unknown): boolean {
  if (error instanceof SidecarRequestError && error.status === undefined) return true;
  const text = (error instanceof Error ? error.message : String(error)).toLowerCase();
  return text.includes("sidecar") || text.includes("request failed");
}

export class LocalTranscriptionManager {
  readonly cpuSidecar = new LocalTranscriptionClient("cpu");
  readonly gpuSidecar = new LocalTranscriptionClient("gpu");
  gpuUnavailable = false;

  private markGpuUnavailable(error: unknown) {
    if (!this.gpuUnavailable) log.warning(`[local-sidecar:gpu] unavailable, falling back to CPU (${errorMessage(error)})`);
    this.gpuUnavailable = true;
  }

  /** The client for a request, started. */
  private async choose(preferGpu: boolean | undefined): Promise<LocalTranscriptionClient> {
    if (preferGpu && !this.gpuUnavailable) {
      try {
        await this.gpuSidecar.ensureStarted();
        return this.gpuSidecar;
      } catch (error) {
        this.markGpuUnavailable(error);
      }
    }
    await this.cpuSidecar.ensureStarted();
    return this.cpuSidecar;
  }

  private async withFallback<T, R extends { deviceId?: string; preferGpu?: boolean }>(
    request: R,
    run: (client: LocalTranscriptionClient, request: R) => Promise<T>,
  ): Promise<T> {
    const client = await this.choose(request.preferGpu);
    if (client === this.cpuSidecar) return run(client, this.gpuUnavailable && request.preferGpu ? withoutDevice(request) : request);
    try {
      return await run(client, request);
    } catch (error) {
      if (!fallbackApplies(error)) throw error;
      this.markGpuUnavailable(error);
      await this.cpuSidecar.ensureStarted();
      return run(this.cpuSidecar, withoutDevice(request));
    }
  }

  transcribe(request: TranscriptionRequest) {
    return this.withFallback(request, (client, r) => client.transcribe(r));
  }

  createStreamingSession(request: SessionRequest) {
    return this.withFallback(request, (client, r) => client.createStreamingSession(r));
  }

  async listAvailableDevices(): Promise<LocalDevice[]> {
    const cpu = await this.cpuSidecar.listDevices();
    if (this.gpuUnavailable) return cpu;
    try {
      return [...cpu, ...(await this.gpuSidecar.listDevices())];
    } catch (error) {
      this.markGpuUnavailable(error);
      return cpu;
    }
  }

  async listModelStatuses({
    preferGpu,
    validate = true,
    models = LOCAL_MODELS,
  }: { preferGpu?: boolean; validate?: boolean; models?: readonly string[] } = {}): Promise<Record<string, ModelStatus>> {
    return (await this.choose(preferGpu)).listModelStatuses(models, validate);
  }

  async getModelStatus({ model, preferGpu, validate = true }: { model: string; preferGpu?: boolean; validate?: boolean }) {
    return (await this.choose(preferGpu)).getModelStatus(model, validate);
  }

  async downloadModel({ model, preferGpu, onProgress }: { model: string; preferGpu?: boolean; onProgress?: (job: DownloadJob) => void }) {
    return (await this.choose(preferGpu)).downloadModel(model, onProgress);
  }

  async deleteModel({ model, preferGpu }: { model: string; preferGpu?: boolean }) {
    const answer = await (await this.choose(preferGpu)).deleteModel(model);
    this.cpuSidecar.forgetModel(model);
    this.gpuSidecar.forgetModel(model);
    return answer;
  }

  async prewarm({ preferGpu, model }: { preferGpu?: boolean; model: string }) {
    return (await this.choose(preferGpu)).prewarm(model);
  }
}

function withoutDevice<R extends { deviceId?: string }>(request: R): R {
  const { deviceId: _dropped, ...rest } = request;
  return rest as R;
}

let manager: LocalTranscriptionManager | null = null;

export function getLocalTranscriptionManager(): LocalTranscriptionManager {
  manager ??= new LocalTranscriptionManager();
  return manager;
}

/** A fresh manager for the next test (the page keeps one for its whole life). */
export function resetLocalTranscriptionManagerForTests(): void {
  manager = null;
}
