// The local model sizes as the settings show them, the device pick after a device load, and the progress
// text of a download.
import { defineMessage, type TextDescriptor } from "../../i18n/messageId";
import { MODEL_SIZES, type ModelSize } from "../../state/clientState";
import { formatBytes } from "../../kit/format";
import type { DownloadJob, LocalDevice, ModelStatus } from "../stt/localModels";
import { isGpuDevice, normaliseDevice } from "../user/normalise";

export interface ModelOption {
  size: ModelSize;
  label: TextDescriptor;
  hint: TextDescriptor;
}

export const MODEL_OPTIONS: readonly ModelOption[] = [
  { size: "tiny", label: defineMessage("Whisper Tiny (77 MB)"), hint: defineMessage("Fastest, lowest accuracy") },
  { size: "base", label: defineMessage("Whisper Base (148 MB)"), hint: defineMessage("Great balance of speed and accuracy") },
  { size: "small", label: defineMessage("Whisper Small (488 MB)"), hint: defineMessage("Recommended with GPU acceleration") },
  { size: "medium", label: defineMessage("Whisper Medium (1.53 GB)"), hint: defineMessage("Balanced quality and speed") },
  { size: "turbo", label: defineMessage("Whisper Large v3 Turbo (1.6 GB)"), hint: defineMessage("Fast large model, great accuracy") },
  { size: "large", label: defineMessage("Whisper Large v3 (3.1 GB)"), hint: defineMessage("Highest accuracy, requires GPU") },
];

export const modelOptionOf = (size: ModelSize): ModelOption => MODEL_OPTIONS.find((o) => o.size === size) ?? MODEL_OPTIONS[0];

export type ModelStatuses = Partial<Record<ModelSize, ModelStatus | null>>;

export const isDownloaded = (status: ModelStatus | null | undefined): boolean => Boolean(status?.downloaded && status.valid);

/** The first size, in the table's order, that the statuses show as downloaded and valid. */
export const firstDownloaded = (statuses: ModelStatuses): ModelSize | undefined => MODEL_SIZES.find((size) => isDownloaded(statuses[size]));

export const downloadUnderWay = (job: DownloadJob | null | undefined): boolean => job?.status === "pending" || job?.status === "running";

/** The device to use after a load: the current one when listed, else the first of its kind, else the first of the other kind. */
export function pickDevice(current: string, devices: readonly LocalDevice[]): string {
  const normalised = normaliseDevice(current);
  if (devices.some((d) => d.id === normalised)) return normalised;
  const gpu = devices.find((d) => d.mode === "gpu");
  const cpu = devices.find((d) => d.mode === "cpu");
  const pick = isGpuDevice(current) ? (gpu ?? cpu) : (cpu ?? gpu);
  return pick?.id ?? "cpu";
}

const clamp01 = (value: number) => Math.min(1, Math.max(0, value));

/** The bar's value in percent, or null while the progress is unknown (an indeterminate bar). */
export function progressPercent(job: DownloadJob): number | null {
  return typeof job.progress === "number" && Number.isFinite(job.progress) ? clamp01(job.progress) * 100 : null;
}

/** "50% • 1.00 MB of 2.00 MB": the percentage and the byte part, whichever are known. */
export function progressText(job: DownloadJob, of: string): string {
  const percent = progressPercent(job);
  const parts: string[] = [];
  if (percent !== null) parts.push(`${Math.round(percent)}%`);
  const done = job.bytesDownloaded ?? 0;
  if ((job.totalBytes ?? 0) > 0) parts.push(`${formatBytes(done)} ${of} ${formatBytes(job.totalBytes!)}`);
  else if (done > 0) parts.push(formatBytes(done));
  return parts.join(" • ");
}
