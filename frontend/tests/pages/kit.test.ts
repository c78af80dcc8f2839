// The page rig itself: any route of the built bundle at the main window's size, in both schemes, over a
// fake shell; the pictures are kept in test-artifacts/pages/.
import { existsSync, statSync } from "node:fs";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { MAIN_WINDOW, shootPage, startRig, type Rig } from "./harness";

let rig: Rig;
beforeAll(async () => {
  rig = await startRig();
});
afterAll(async () => {
  await rig?.close();
});

describe("page pictures", () => {
  it("keeps home-fresh-dark.png and home-fresh-light.png of a fresh home page at 900 × 610, the page seeing each scheme", async () => {
    const schemes: string[] = [];
    const files = await shootPage(rig, "/dashboard", "home-fresh", {
      prepare: async (app) => {
        await expect.poll(() => app.heading().textContent()).toBe("Welcome back");
        expect(await app.page.evaluate(() => [innerWidth, innerHeight])).toEqual([MAIN_WINDOW.width, MAIN_WINDOW.height]);
        schemes.push(await app.page.evaluate(() => (matchMedia("(prefers-color-scheme: dark)").matches ? "dark" : "light")));
      },
    });
    expect(files.map((f) => f.replace(/.*\//, ""))).toEqual(["home-fresh-dark.png", "home-fresh-light.png"]);
    expect(schemes).toEqual(["dark", "light"]);
    for (const file of files) expect(existsSync(file) && statSync(file).size > 1000).toBe(true);
  });
});
