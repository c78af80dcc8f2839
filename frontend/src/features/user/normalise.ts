// Normal forms of the local speech-to-text model size and device.
import type { ModelSize } from "../../state/clientState";

const SIZE_ALIASES: Record<string, ModelSize> = {
  tiny: "tiny",
  "tiny.en": "tiny",
  base: "base",
  "base.en": "base",
  small: "small",
  "small.en": "small",
  medium: "medium",
  "medium.en": "medium",
  large: "large",
  "large-v3": "large",
  turbo: "turbo",
  "large-turbo": "turbo",
  large_v3_turbo: "turbo",
  "large-v3-turbo": "turbo",
};

export function normaliseModelSize(size: string | null | undefined): ModelSize {
  return SIZE_ALIASES[(size ?? "").trim().toLowerCase()] ?? "tiny";
}

export function normaliseDevice(device: string | null | undefined): string {
  let d = (device ?? "").trim().toLowerCase();
  if (d === "") return "cpu";
  d = d.replace(/^(gpu|cpu)-(\d+)$/, "$1:$2");
  return d === "cpu" || d === "gpu" || d.startsWith("cpu:") || d.startsWith("gpu:") ? d : "cpu";
}

export function isGpuDevice(device: string | null | undefined): boolean {
  const d = (device ?? "").trim().toLowerCase();
  return d === "gpu" || d.startsWith("gpu:") || d.startsWith("gpu-");
}

export function explicitDeviceIndex(device: string | null | undefined): string | null {
  const d = normaliseDevice(device);
  return d.includes(":") ? d : null;
}
