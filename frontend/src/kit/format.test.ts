import { describe, expect, it } from "vitest";
import { formatBytes, formatClock, formatDateTime, formatDurationMs, formatRelativeAge, shortRequest } from "./format";

describe("page formats", () => {
  it.each([
    [new Date(2025, 2, 5, 16, 7), "Mar 5, 2025 4:07 PM"],
    [new Date(2025, 0, 1, 0, 5), "Jan 1, 2025 12:05 AM"],
    [new Date(2024, 11, 31, 12, 0), "Dec 31, 2024 12:00 PM"],
  ])("date and time of %s is %s", (time, text) => {
    expect(formatDateTime(time.toISOString())).toBe(text);
  });

  it.each([
    [1234, "1.23s"],
    [1000, "1.00s"],
    [999, "999ms"],
    [640, "640ms"],
    [0, "0ms"],
  ])("duration %d ms is %s", (ms, text) => expect(formatDurationMs(ms)).toBe(text));

  it.each([
    [0, "0:00"],
    [null, "0:00"],
    [NaN, "0:00"],
    [3700, "0:04"],
    [59_600, "1:00"],
    [125_000, "2:05"],
  ])("length %s is %s", (ms, text) => expect(formatClock(ms)).toBe(text));

  it.each([
    [NaN, "0 B"],
    [Infinity, "0 B"],
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [1536, "1.5 KB"],
    [1_048_576, "1.00 MB"],
    [2_097_152, "2.00 MB"],
    [1_610_612_736, "1.50 GB"],
  ])("%d bytes is %s", (bytes, text) => expect(formatBytes(bytes)).toBe(text));

  const now = new Date(2026, 5, 15, 12, 0).getTime();
  it.each([
    [30_000, "en", "Just now"],
    [59_999, "en", "Just now"],
    [60_000, "en", "1 minute ago"],
    [2 * 3_600_000, "en", "2 hours ago"],
    [26 * 3_600_000, "en", "yesterday"],
    [3 * 86_400_000, "de", "vor 3 Tagen"],
    [10 * 86_400_000, "en", "Jun 5"],
    [400 * 86_400_000, "en", "May 11, 2025"],
  ])("an age of %d ms in %s reads %s", (age, locale, text) => {
    expect(formatRelativeAge(now - age, { now, locale, justNow: "Just now" })).toBe(text);
  });
});

describe("the pill's short form of a request", () => {
  it.each([
    ["one two three four five six seven eight nine ten eleven twelve", "one two three four ... eight nine ten eleven twelve"],
    ["one two three four five six seven eight nine", "one two three four five six seven eight nine"],
    ["  spaced\n\tout   words  ", "spaced out words"],
    ["   ", null],
    [null, null],
  ])("%j reads %j", (text, shown) => expect(shortRequest(text)).toBe(shown));
});
