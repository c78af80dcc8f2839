import { describe, expect, it, vi } from "vitest";
import { loadedOnce } from "./loadedOnce";

describe("loadedOnce", () => {
  it("keeps a load that succeeded, also for callers that came while it ran", async () => {
    const load = vi.fn(() => Promise.resolve({ module: 1 }));
    const get = loadedOnce(load);
    const [a, b] = await Promise.all([get(), get()]);
    expect(await get()).toBe(a);
    expect(b).toBe(a);
    expect(load).toHaveBeenCalledTimes(1);
  });

  it("passes a failed load on and makes it again at the next use", async () => {
    const load = vi
      .fn<() => Promise<string>>()
      .mockRejectedValueOnce(new TypeError("Importing a module script failed."))
      .mockResolvedValue("loaded");
    const get = loadedOnce(load);
    await expect(get()).rejects.toThrow("Importing a module script failed.");
    await expect(get()).resolves.toBe("loaded");
    await expect(get()).resolves.toBe("loaded");
    expect(load).toHaveBeenCalledTimes(2);
  });
});
