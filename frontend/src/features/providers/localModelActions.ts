// The local mode's settings actions: load the servers' devices and the sizes' statuses, download and
// delete a size, choose a device or a size. Each runs only while the speech-to-text mode is "local".
import { getLogger } from "../../bridge";
import { MODEL_SIZES, type ModelSize } from "../../state/clientState";
import { showSnackbar } from "../../state/notices";
import { setAvailableDevices, setModelDeleting, setModelDownload, setModelStatuses } from "../../state/settings";
import { getState } from "../../state/store";
import { getLocalTranscriptionManager, type DownloadJob } from "../stt/localModels";
import { isGpuDevice, normaliseDevice, normaliseModelSize } from "../user/normalise";
import { setTranscriptionDevice, setTranscriptionModelSize } from "../user/setters";
import { downloadUnderWay, isDownloaded, pickDevice, type ModelStatuses } from "./localModelOptions";

const log = getLogger();

const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));
const showError = (text: string) => showSnackbar(text, { mode: "error" });
const transcription = () => getState().settings.aiTranscription;
const inLocalMode = () => transcription().mode === "local";
const preferGpu = () => isGpuDevice(transcription().device);

const EMPTY_STATUSES = Object.fromEntries(MODEL_SIZES.map((size) => [size, null])) as Record<ModelSize, null>;

/** Chooses a device: the store at once, then the preferences (whose failure shows its own snackbar). */
export async function selectDevice(id: string): Promise<void> {
  await setTranscriptionDevice(normaliseDevice(id));
}

export async function selectModelSize(size: string): Promise<void> {
  await setTranscriptionModelSize(normaliseModelSize(size));
}

export async function loadDevices({ showErrors = true } = {}): Promise<void> {
  if (!inLocalMode()) return;
  setAvailableDevices({ loading: true });
  try {
    const devices = await getLocalTranscriptionManager().listAvailableDevices();
    const current = transcription().device;
    const pick = pickDevice(current, devices);
    setAvailableDevices({ devices });
    log.info(`Local devices loaded (${devices.map((d) => d.id).join(", ") || "none"})`);
    if (pick !== current) await selectDevice(pick).catch(() => undefined);
  } catch (error) {
    log.error("Failed to load local devices:", messageOf(error));
    setAvailableDevices({ devices: [] });
    if (showErrors) showError(`Unable to load local devices: ${messageOf(error)}`);
  } finally {
    setAvailableDevices({ loading: false });
  }
}

export async function loadModelStatuses({ showErrors = true } = {}): Promise<ModelStatuses | undefined> {
  if (!inLocalMode()) return undefined;
  setModelStatuses({ modelStatusesLoading: true });
  try {
    const statuses = (await getLocalTranscriptionManager().listModelStatuses({ preferGpu: preferGpu(), validate: true, models: MODEL_SIZES })) as ModelStatuses;
    setModelStatuses({ modelStatuses: { ...EMPTY_STATUSES, ...statuses }, modelStatusesLoaded: true });
    log.info(`Local model statuses loaded (downloaded: ${MODEL_SIZES.filter((size) => isDownloaded(statuses[size])).join(", ") || "none"})`);
    return statuses;
  } catch (error) {
    log.error("Failed to load local model status:", messageOf(error));
    setModelStatuses({ modelStatuses: { ...EMPTY_STATUSES }, modelStatusesLoaded: false });
    if (showErrors) showError(`Unable to load local model status: ${messageOf(error)}`);
    return undefined;
  } finally {
    setModelStatuses({ modelStatusesLoading: false });
  }
}

export async function downloadModel(size: ModelSize): Promise<void> {
  if (!inLocalMode()) return;
  const downloads = transcription().localModelManagement.modelDownloads as Record<string, DownloadJob | undefined>;
  if (downloadUnderWay(downloads[size])) return;
  // Marked at once, so a second click before the server's first answer is a repeat.
  setModelDownload(size, { jobId: "", status: "pending", progress: undefined, bytesDownloaded: 0 } satisfies DownloadJob);
  try {
    await getLocalTranscriptionManager().downloadModel({ model: size, preferGpu: preferGpu(), onProgress: (job) => setModelDownload(size, job) });
    await loadModelStatuses({ showErrors: false });
  } catch (error) {
    log.error(`Failed to download local model '${size}':`, messageOf(error));
    showError(`Unable to download '${size}' model: ${messageOf(error)}`);
    await loadModelStatuses({ showErrors: false });
  } finally {
    setModelDownload(size, null);
  }
}

export async function deleteModel(size: ModelSize): Promise<ModelStatuses | undefined> {
  if (!inLocalMode()) return undefined;
  if (transcription().localModelManagement.modelDeletes[size]) return undefined;
  setModelDeleting(size, true);
  try {
    await getLocalTranscriptionManager().deleteModel({ model: size, preferGpu: preferGpu() });
    return await loadModelStatuses({ showErrors: false });
  } catch (error) {
    log.error(`Failed to delete local model '${size}':`, messageOf(error));
    showError(`Unable to delete '${size}' model: ${messageOf(error)}`);
    return undefined;
  } finally {
    setModelDeleting(size, false);
  }
}

