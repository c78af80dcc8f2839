import { describe, expect, it } from "vitest";
import {
  alertClipForPlatform,
  convertFloat32ToBase64PCM16,
  convertFloat32ToPCM16,
  floatToInt16,
  createStreamingDecimator,
  encodeWav,
  encodeWav16k,
  playAlertClip,
  playFeedbackClip,
  resampleTo16k,
  toFloat32,
} from "./audio";
import { freshWindow, settle } from "../../test/harness";
import { LOCAL_USER_ID } from "../../state/clientState";
import { arrangeState } from "../../state/testing";
import type { User } from "../../types/records";

describe("resampling to 16 kHz", () => {
  it("reads the stop answer's samples as floats, a null (a non-finite sample) as 0", () => {
    const answer = JSON.parse('{"samples":[0.5,null,-0.25,1e-7,3],"sampleRate":16000}') as { samples: number[] };
    expect([...toFloat32(answer.samples)]).toEqual([0.5, 0, -0.25, Math.fround(1e-7), 3]);
    expect([...toFloat32({ length: 2, 0: 0.1, 1: "0.5" } as unknown as ArrayLike<number>)]).toEqual([Math.fround(0.1), 0.5]);
    const floats = new Float32Array([0.25]);
    expect(toFloat32(floats)).toBe(floats);
  });
  it("averages whole groups and drops an incomplete one", () => {
    expect([...resampleTo16k([0.3, 0.6, 0.9, 1, 1], 48000)]).toEqual([Math.fround(0.6)]);
    expect([...resampleTo16k([0.5, 0.25], 16000)]).toEqual([0.5, 0.25]);
    expect([...resampleTo16k(null, 48000)]).toEqual([]);
  });

  it("interpolates other rates linearly", () => {
    const ramp = Float32Array.from({ length: 441 }, (_, i) => i / 441);
    const out = resampleTo16k(ramp, 44100);
    expect(out.length).toBe(160);
    // Output 1 sits at input position 2.75625.
    expect(out[1]).toBeCloseTo(2.75625 / 441, 6);
    // Rates below 16 kHz are stretched the same way.
    expect([...resampleTo16k([0, 1], 8000)]).toEqual([0, 0.5, 1, 1]);
  });

  it("decimates a stream, carrying the samples of an incomplete group", () => {
    const decimate = createStreamingDecimator(48000)!;
    const sizes = [0, 1, 2].map(() => decimate(new Float32Array(4).fill(0.5)).length);
    expect(sizes).toEqual([1, 1, 2]);
    const carried = createStreamingDecimator(32000)!;
    expect([...carried([0.25])]).toEqual([]);
    expect([...carried([0.75, 1])]).toEqual([0.5]);
    expect(createStreamingDecimator(44100)).toBeNull();
    expect(createStreamingDecimator(16000)).toBeNull();
    expect(createStreamingDecimator(8000)).toBeNull();
  });
});

describe("16-bit PCM and WAV", () => {
  it("clamps and scales negatives by 32768, others by 32767, toward zero", () => {
    const bytes = convertFloat32ToPCM16([1.5, -1.5, 0.5, -0.5, Number.NaN]);
    expect([...new Int16Array(bytes.buffer)]).toEqual([32767, -32768, 16383, -16384, 0]);
    expect(convertFloat32ToBase64PCM16([1, -1])).toBe(btoa(String.fromCharCode(0xff, 0x7f, 0x00, 0x80)));
  });

  it("writes every sample as the one-sample rule gives it, little-endian", () => {
    const edges = [0, -0, 1, -1, 1e-9, -1e-9, 0.99999, -0.99999, 1 / 32767, -1 / 32768, 3, -3, Infinity, -Infinity, Number.NaN];
    const random = Array.from({ length: 2000 }, (_, i) => Math.sin(i * 12.9898) * 1.2);
    const samples = Float32Array.from([...edges, ...random]);
    const view = new DataView(convertFloat32ToPCM16(samples).buffer);
    const written = Array.from(samples, (_, i) => view.getInt16(i * 2, true));
    expect(written).toEqual(Array.from(samples, (x) => floatToInt16(x) || 0));
  });

  it("writes the 44-byte header with consistent sizes", () => {
    const empty = new DataView(encodeWav([], 16000).buffer);
    expect(empty.byteLength).toBe(44);
    expect([empty.getUint32(4, true), empty.getUint32(40, true)]).toEqual([36, 0]);

    const wav = encodeWav([0.5, -1], 48000);
    const view = new DataView(wav.buffer);
    const ascii = (at: number) => String.fromCharCode(...wav.subarray(at, at + 4));
    expect([ascii(0), ascii(8), ascii(12), ascii(36)]).toEqual(["RIFF", "WAVE", "fmt ", "data"]);
    expect([view.getUint32(4, true), view.getUint32(16, true), view.getUint16(20, true), view.getUint16(22, true)]).toEqual([40, 16, 1, 1]);
    expect([view.getUint32(24, true), view.getUint32(28, true), view.getUint16(32, true), view.getUint16(34, true)]).toEqual([48000, 96000, 2, 16]);
    expect([view.getUint32(40, true), view.getInt16(44, true), view.getInt16(46, true)]).toEqual([4, 16383, -32768]);

    const minute = encodeWav16k(new Float32Array(48000 * 60), 48000);
    expect(minute.length).toBe(1_920_044);
    expect(new DataView(minute.buffer).getUint32(24, true)).toBe(16000);
  });
});

describe("feedback clips", () => {
  it("play through the back end unless the user turned the chime off, the alert included", async () => {
    const { ipc } = freshWindow({ answers: { play_audio: null } });
    playFeedbackClip("start_recording_clip");
    arrangeState((s) => void (s.userById[LOCAL_USER_ID] = { id: LOCAL_USER_ID, playInteractionChime: false } as User));
    playFeedbackClip("stop_recording_clip");
    playAlertClip();
    await settle();
    expect(ipc.callsOf("play_audio").map((c) => c.args)).toEqual([{ clip: "start_recording_clip" }]);
  });

  it.each([
    ["Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15", "alert_linux_clip"],
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)", "alert_macos_clip"],
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64)", "alert_windows_10_clip"],
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64) Build/22631", "alert_windows_11_clip"],
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64) build: 19045", "alert_windows_10_clip"],
  ])("%s gives %s", (ua, clip) => {
    expect(alertClipForPlatform(ua)).toBe(clip);
  });
});
