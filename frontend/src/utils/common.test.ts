import { describe, expect, it, vi } from "vitest";
import { countWords, detectPlatform, isWindows11, lookupOr, newId, retryAsync, runInBatches, uniqueInOrder } from "./common";

describe("countWords", () => {
  it.each([
    ["two words", 2],
    ["x".repeat(250), 3],
    ["     ", 0],
    ["", 0],
    [" a\tb\nc ", 3],
    ["x".repeat(100), 1],
    ["x".repeat(101) + " y", 3],
  ])("%j counts %i", (text, n) => expect(countWords(text)).toBe(n));
});

describe("lookupOr", () => {
  it.each([
    [{ null: 1 }, null, "fb", "fb"],
    [{ a: 1 }, "b", "fb", "fb"],
    [{ a: undefined }, "a", "fb", "fb"],
    [{ a: 0 }, "a", "fb", 0],
    [null, "a", "fb", "fb"],
    [{ toString: 5 }, "constructor", "fb", "fb"],
  ])("%j[%j]", (map, key, fallback, expected) => {
    expect(lookupOr(map as Record<string, unknown>, key, fallback)).toBe(expected);
  });
});

describe("platform", () => {
  it.each([
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)", "darwin", false],
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64) build/22631", "win32", true],
    ["Mozilla/5.0 (Windows NT 10.0; Win64) BUILD:: 19045", "win32", false],
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64)", "win32", false],
    ["Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15", "linux", false],
  ])("%s", (ua, platform, win11) => {
    expect(detectPlatform(ua)).toBe(platform);
    expect(isWindows11(ua)).toBe(win11);
  });
});

describe("async helpers", () => {
  it("retryAsync returns the first success and rethrows the last failure", async () => {
    let n = 0;
    await expect(retryAsync(async () => (++n < 3 ? Promise.reject(new Error(`no ${n}`)) : n), 3, 1)).resolves.toBe(3);
    n = 0;
    await expect(retryAsync(async () => Promise.reject(new Error(`no ${++n}`)), 2, 1)).rejects.toThrow("no 2");
    await expect(retryAsync(async () => 1, 0)).rejects.toThrow("Retry limit exceeded");
  });

  it("runInBatches runs the batches one after another and keeps the order", async () => {
    const running: number[] = [];
    let peak = 0;
    const op = (i: number) => async () => {
      running.push(i);
      peak = Math.max(peak, running.length);
      await new Promise((r) => setTimeout(r, 5 - i));
      running.splice(running.indexOf(i), 1);
      return i * 10;
    };
    await expect(runInBatches(2, [0, 1, 2, 3, 4].map(op))).resolves.toEqual([0, 10, 20, 30, 40]);
    expect(peak).toBe(2);
  });

  it("uniqueInOrder keeps first occurrences and newId gives v4 UUIDs", () => {
    expect(uniqueInOrder(["b", "a", "b", "c", "a"])).toEqual(["b", "a", "c"]);
    expect(newId()).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    vi.restoreAllMocks();
  });
});
