import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { AppPage, startRig, type Rig } from "./harness";

let rig: Rig;
beforeAll(async () => {
  rig = await startRig();
});
afterAll(async () => {
  await rig?.close();
});

const logLines = async (app: AppPage) =>
  (await app.calls("plugin:log|log")).map((c) => (c.args as { message: string }).message);

describe("tones at start-up", () => {
  it("are loaded with the user's data", async () => {
    const app = await AppPage.open(rig, "/dashboard", {
      answers: { tone_list: [{ id: "mine", name: "Mine", promptTemplate: "be mine", createdAt: 5, sortOrder: 10 }] },
    });
    await expect.poll(async () => (await app.calls("tone_list")).length).toBe(1);
    expect((await app.calls("tone_list"))[0].args).toEqual({});
    await expect.poll(async () => (await logLines(app)).some((m) => m.includes("Initial data load complete"))).toBe(true);
    expect((await logLines(app)).some((m) => m.includes("Failed to load user-defined styles"))).toBe(false);
  });

  it("fall back to the built-in tones when the stored ones cannot be read", async () => {
    const app = await AppPage.open(rig, "/dashboard", { answers: { tone_list: { __error: "no such table: tones" } } });
    await expect
      .poll(async () => (await logLines(app)).some((m) => m.endsWith("Failed to load user-defined styles, falling back to built-in styles: no such table: tones")))
      .toBe(true);
    expect(app.errors).toEqual([]);
  });
});
