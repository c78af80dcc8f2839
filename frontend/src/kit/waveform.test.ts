import { describe, expect, it } from "vitest";
import { waveformBarCount, waveformBarHeights, waveformBarWidth, waveformSeed } from "./waveform";

describe("the recording's waveform", () => {
  it("draws the fixed picture of a recording from its id and length", () => {
    expect(waveformSeed("abc", 3700)).toBe(294 * 31 + 100 * 17);
    expect(waveformBarHeights("abc", 3700, 24)).toEqual([47, 57, 64, 69, 84, 75, 73, 70, 90, 83, 90, 80, 81, 84, 87, 72, 67, 83, 70, 62, 58, 62, 47, 44]);
    expect(waveformBarHeights("abc", 3700, 24)).toEqual(waveformBarHeights("abc", 3700, 24));
  });

  it("takes the seed 1 for an empty id of no length", () => {
    expect(waveformSeed("", 0)).toBe(1);
    expect(waveformBarHeights("", 0, 3)).toEqual([43, 90, 44]);
    expect(waveformBarHeights("x", 10, 1)).toHaveLength(1);
  });

  it.each([
    [null, 58],
    [0, 24],
    [94, 24],
    [350, 88],
    [1000, 120],
  ])("a strip %s px wide holds %d bars", (width, count) => expect(waveformBarCount(width)).toBe(count));

  it.each([
    [350, 88, 2],
    [60, 24, 2],
    [500, 100, 3.02],
    [1000, 120, 4],
  ])("bars in %d px for %d bars are %d px wide", (width, count, bar) => expect(waveformBarWidth(width, count)).toBeCloseTo(bar, 2));
});
