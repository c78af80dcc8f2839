import { describe, expect, it } from "vitest";
import { cutSegments, mergeTranscripts, SegmentedTranscriber } from "./longAudio";
import type { TranscribeInput, TranscribeOutput } from "./types";

class Recorder extends SegmentedTranscriber {
  calls: { start: number; length: number }[] = [];
  inFlight = 0;
  maxInFlight = 0;
  constructor(
    private group: number,
    private texts: string[] = [],
    private failAt = -1,
  ) {
    super();
  }
  getBatchChunkCount() {
    return this.group;
  }
  async transcribeSegment(input: TranscribeInput & { samples: Float32Array }): Promise<TranscribeOutput> {
    const index = this.calls.length;
    this.calls.push({ start: input.samples.byteOffset / 4, length: input.samples.length });
    this.inFlight += 1;
    this.maxInFlight = Math.max(this.maxInFlight, this.inFlight);
    await new Promise((resolve) => setTimeout(resolve, 1));
    this.inFlight -= 1;
    if (index === this.failAt) throw new Error(`segment ${index} failed`);
    return { text: this.texts[index] ?? `t${index}`, metadata: { inferenceDevice: `dev${index}` } };
  }
}

describe("long audio", () => {
  it("keeps 60 s at 48 kHz as one segment and cuts one sample more into two, the second from 55 s", async () => {
    const one = new Recorder(3);
    await one.transcribeAudio({ samples: new Float32Array(2_880_000), sampleRate: 48000 });
    expect(one.calls).toEqual([{ start: 0, length: 2_880_000 }]);

    const two = new Recorder(3, ["a b c", "c d"]);
    const result = await two.transcribeAudio({ samples: new Float32Array(2_880_001), sampleRate: 48000 });
    expect(two.calls).toEqual([
      { start: 0, length: 2_880_000 },
      { start: 55 * 48000, length: 2_880_001 - 55 * 48000 },
    ]);
    expect(result).toEqual({ text: "a b c d", metadata: { inferenceDevice: "dev0" } });
  });

  it("cuts 130 s into 0–60, 55–115 and 110–130 s, runs segments in groups, and fails whole on one failure", async () => {
    expect(cutSegments(130 * 16000, 16000)).toEqual([
      [0, 960_000],
      [880_000, 1_840_000],
      [1_760_000, 2_080_000],
    ]);
    const serial = new Recorder(1);
    await serial.transcribeAudio({ samples: new Float32Array(130 * 100), sampleRate: 100 });
    expect(serial.maxInFlight).toBe(1);
    const grouped = new Recorder(3);
    await grouped.transcribeAudio({ samples: new Float32Array(240 * 100), sampleRate: 100 });
    expect(grouped.calls).toHaveLength(5);
    expect(grouped.maxInFlight).toBe(3);

    const failing = new Recorder(3, [], 1);
    await expect(failing.transcribeAudio({ samples: new Float32Array(240 * 100), sampleRate: 100 })).rejects.toThrow("segment 1 failed");
    // The second group never started.
    expect(failing.calls).toHaveLength(3);
  });

  it("answers an empty text for no samples, without a request", async () => {
    const none = new Recorder(3);
    expect(await none.transcribeAudio({ samples: [], sampleRate: 48000 })).toEqual({ text: "", metadata: null });
    expect(none.calls).toEqual([]);
  });
});

describe("merging overlapping transcripts", () => {
  it.each([
    ["a b c d e f g", "c d e f g h i", "a b c d e f g h i"],
    // The same five words heard twice come out once.
    ["we met at the station in the morning", "at the station in the morning and left", "we met at the station in the morning and left"],
    // A word cut short at the end of the first segment gives way to the whole word.
    ["please send the docu", "document to Anna today", "please send the document to Anna today"],
    // Nothing alike: both whole, one space between.
    ["hello there", "quite different words", "hello there quite different words"],
    // Punctuation and case do not hide an overlap; a longer near match beats the exact one, and the second
    // segment's words are kept.
    ["It was late. We went Home.", "we went home, and slept", "It was late. we went home, and slept"],
    ["  ", " only the second ", "only the second"],
    ["only the first", "", "only the first"],
  ])("%s + %s → %s", (a, b, merged) => {
    expect(mergeTranscripts(a, b)).toBe(merged);
  });
});
