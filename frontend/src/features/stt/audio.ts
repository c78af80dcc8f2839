// Audio as the page handles it: the back end's 32-bit float samples at the capture rate, reduced to
// 16 kHz before they leave the machine, written as 16-bit PCM or WAV, and the feedback clips.
import { invokeCommand } from "../../bridge";
import { getState } from "../../state/store";
import { currentUserId } from "../../state/session";

export const TARGET_SAMPLE_RATE = 16000;

export type Samples = Float32Array | ArrayLike<number> | null | undefined;

/**
 * The samples as a float array (the same array when it already is one; a missing list is empty). The typed
 * array's own constructor converts each value as Number() would (a null becomes 0); it is many times faster
 * than a mapping callback on the tens of thousands of samples a recording's stop answers.
 */
export function toFloat32(samples: Samples): Float32Array {
  if (samples instanceof Float32Array) return samples;
  if (!samples) return new Float32Array(0);
  return new Float32Array(samples as ArrayLike<number>);
}

/** One sample as a signed 16-bit value: clamped, negatives scaled by 32768, others by 32767, toward zero. */
export function floatToInt16(x: number | undefined): number {
  const v = Number.isNaN(x) || x === undefined ? 0 : Math.max(-1, Math.min(1, x));
  return Math.trunc(v < 0 ? v * 32768 : v * 32767);
}

function meansOfGroups(input: Float32Array, ratio: number, count: number): Float32Array {
  const out = new Float32Array(count);
  for (let i = 0; i < count; i++) {
    let sum = 0;
    const start = i * ratio;
    for (let j = 0; j < ratio; j++) sum += input[start + j];
    out[i] = sum / ratio;
  }
  return out;
}

export function resampleTo16k(samples: Samples, rate: number | null | undefined): Float32Array {
  const input = toFloat32(samples);
  if (!rate || !(rate > 0) || rate === TARGET_SAMPLE_RATE) return input;
  const ratio = rate / TARGET_SAMPLE_RATE;
  const count = Math.floor(input.length / ratio);
  if (Number.isInteger(ratio)) return meansOfGroups(input, ratio, count);
  const out = new Float32Array(count);
  const last = input.length - 1;
  for (let i = 0; i < count; i++) {
    const p = i * ratio;
    const k = Math.floor(p);
    const next = Math.min(k + 1, last);
    const f = p - k;
    out[i] = input[k] * (1 - f) + input[next] * f;
  }
  return out;
}

/**
 * A function that reduces successive chunks at `rate` to 16 kHz by means of whole groups, carrying the
 * samples of an incomplete group to the next chunk; null when the rate is not a whole multiple above 16 kHz.
 */
export function createStreamingDecimator(rate: number): ((chunk: Samples) => Float32Array) | null {
  const ratio = rate / TARGET_SAMPLE_RATE;
  if (!Number.isInteger(ratio) || ratio <= 1) return null;
  let carry = new Float32Array(0);
  return (chunk) => {
    const input = toFloat32(chunk);
    const joined = new Float32Array(carry.length + input.length);
    joined.set(carry, 0);
    joined.set(input, carry.length);
    const groups = Math.floor(joined.length / ratio);
    carry = joined.slice(groups * ratio);
    return meansOfGroups(joined, ratio, groups);
  };
}

/**
 * A stateful linear-interpolation resampler for a stream of chunks from `fromRate` to `toRate`: positions
 * run on across chunk boundaries, so the stream comes out as one resampled signal.
 */
export function createLinearResampler(fromRate: number, toRate: number): (chunk: Samples) => Float32Array {
  const step = fromRate / toRate;
  let buffer = new Float32Array(0);
  let position = 0;
  return (chunk) => {
    const input = toFloat32(chunk);
    const joined = new Float32Array(buffer.length + input.length);
    joined.set(buffer, 0);
    joined.set(input, buffer.length);
    const count = Math.max(0, Math.ceil((joined.length - 1 - position) / step));
    const out = new Float32Array(count);
    for (let i = 0; i < count; i++) {
      const k = Math.floor(position);
      const f = position - k;
      out[i] = joined[k] * (1 - f) + joined[k + 1] * f;
      position += step;
    }
    const consumed = Math.floor(position);
    buffer = joined.slice(consumed);
    position -= consumed;
    return out;
  };
}

const LITTLE_ENDIAN = new Uint8Array(new Uint16Array([1]).buffer)[0] === 1;

/**
 * Little-endian 16-bit PCM, each sample as floatToInt16 gives it. The loop runs once per sample of a
 * whole recording at its stop, so it keeps to plain comparisons and a typed-array store (which truncates
 * toward zero) instead of a call per sample.
 */
export function convertFloat32ToPCM16(samples: Samples): Uint8Array<ArrayBuffer> {
  const input = toFloat32(samples);
  const bytes = new Uint8Array(input.length * 2);
  if (!LITTLE_ENDIAN) {
    const view = new DataView(bytes.buffer);
    for (let i = 0; i < input.length; i++) view.setInt16(i * 2, floatToInt16(input[i]), true);
    return bytes;
  }
  const out = new Int16Array(bytes.buffer);
  for (let i = 0; i < input.length; i++) {
    const x = input[i];
    // NaN fails both comparisons and stays 0.
    out[i] = x >= 1 ? 32767 : x <= -1 ? -32768 : x > 0 ? x * 32767 : x < 0 ? x * 32768 : 0;
  }
  return bytes;
}

/** Standard Base64 with padding. */
export function bytesToBase64(bytes: Uint8Array): string {
  let binary = "";
  const step = 0x8000;
  for (let i = 0; i < bytes.length; i += step) binary += String.fromCharCode(...bytes.subarray(i, i + step));
  return btoa(binary);
}

export function convertFloat32ToBase64PCM16(samples: Samples): string {
  return bytesToBase64(convertFloat32ToPCM16(samples));
}

function writeAscii(view: DataView, at: number, text: string) {
  for (let i = 0; i < text.length; i++) view.setUint8(at + i, text.charCodeAt(i));
}

export function encodeWav(samples: Samples, rate: number): Uint8Array<ArrayBuffer> {
  const input = toFloat32(samples);
  const dataSize = input.length * 2;
  const bytes = new Uint8Array(44 + dataSize);
  const view = new DataView(bytes.buffer);
  writeAscii(view, 0, "RIFF");
  view.setUint32(4, 36 + dataSize, true);
  writeAscii(view, 8, "WAVE");
  writeAscii(view, 12, "fmt ");
  view.setUint32(16, 16, true);
  view.setUint16(20, 1, true);
  view.setUint16(22, 1, true);
  view.setUint32(24, rate, true);
  view.setUint32(28, rate * 2, true);
  view.setUint16(32, 2, true);
  view.setUint16(34, 16, true);
  writeAscii(view, 36, "data");
  view.setUint32(40, dataSize, true);
  bytes.set(convertFloat32ToPCM16(input), 44);
  return bytes;
}

export function encodeWav16k(samples: Samples, rate: number): Uint8Array<ArrayBuffer> {
  return encodeWav(resampleTo16k(samples, rate), TARGET_SAMPLE_RATE);
}

export type FeedbackClip =
  | "start_recording_clip"
  | "stop_recording_clip"
  | "alert_windows_10_clip"
  | "alert_windows_11_clip"
  | "alert_linux_clip"
  | "alert_macos_clip";

/** Asks the back end to play a clip unless the user turned the chime off; not awaited. */
export function playFeedbackClip(clip: FeedbackClip): void {
  const user = getState().userById[currentUserId()];
  if (user && user.playInteractionChime === false) return;
  invokeCommand("play_audio", { clip }).catch((error) => console.error("Failed to play audio clip:", clip, error));
}

const WINDOWS_11_BUILD = /windows nt 10\.0.*\bbuild[:/\s]*(\d+)/i;

export function alertClipForPlatform(userAgent: string = typeof navigator === "undefined" ? "" : navigator.userAgent): FeedbackClip {
  const ua = userAgent.toLowerCase();
  if (ua.includes("mac")) return "alert_macos_clip";
  if (!ua.includes("win")) return "alert_linux_clip";
  const build = WINDOWS_11_BUILD.exec(ua);
  return build && Number(build[1]) >= 22000 ? "alert_windows_11_clip" : "alert_windows_10_clip";
}

export function playAlertClip(): void {
  playFeedbackClip(alertClipForPlatform());
}
