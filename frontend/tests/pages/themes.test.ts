// The colour themes in the built bundle: each theme in the system's light and dark scheme, the stored
// choice surviving a reload, and an unknown stored name drawn as the default with no swatch chosen.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { AppPage, MAIN_WINDOW, shootPage, startRig, type Rig } from "./harness";

let rig: Rig;
beforeAll(async () => {
  rig = await startRig();
});
afterAll(async () => {
  await rig?.close();
});

const storeTheme = (app: AppPage, theme: string) =>
  app.page.evaluate((name) => {
    localStorage.setItem("qorda-local-state", JSON.stringify({ state: { colorTheme: name }, version: 0 }));
  }, theme);

const look = (app: AppPage) =>
  app.page.evaluate(() => ({
    level0: getComputedStyle(document.documentElement).getPropertyValue("--app-palette-level0").trim(),
    body: getComputedStyle(document.body).backgroundColor,
    chosen: [...document.querySelectorAll("[data-testid=theme-switcher] [role=radio]")].map((b) => b.getAttribute("aria-checked")),
  }));

describe("colour themes", () => {
  it.each([
    ["signal", "dark", "#0F0C15", "rgb(15, 12, 21)"],
    ["signal", "light", "#FFFFFF", "rgb(255, 255, 255)"],
    ["ember", "dark", "#160903", "rgb(22, 9, 3)"],
    ["ember", "light", "#FFFFFF", "rgb(255, 255, 255)"],
  ] as const)("%s in the %s scheme paints level0 %s", async (theme, scheme, level0, body) => {
    const app = await AppPage.open(rig, "/dashboard", { scheme, size: MAIN_WINDOW });
    await storeTheme(app, theme);
    await app.page.reload();
    await expect.poll(() => app.heading().textContent()).toBe("Welcome back");
    await expect.poll(() => look(app)).toEqual({ level0, body, chosen: theme === "signal" ? ["true", "false"] : ["false", "true"] });
    await app.page.close();
  });

  it("switches with a click on a swatch, keeps the choice over a reload and sends the title bar its colours", async () => {
    const app = await AppPage.open(rig, "/dashboard", { scheme: "dark", size: MAIN_WINDOW });
    await expect.poll(() => app.heading().textContent()).toBe("Welcome back");
    await app.page.getByRole("radio", { name: "Ember" }).click();
    await expect.poll(async () => (await look(app)).level0).toBe("#160903");
    await expect.poll(async () => (await app.calls("set_titlebar_colors")).at(-1)?.args).toEqual({ caption: "#160903", text: "#F2EDE9", border: "#2D1C15" });
    await app.page.reload();
    await expect.poll(async () => (await look(app)).chosen).toEqual(["false", "true"]);
    await app.page.close();
  });

  it("draws an unknown stored theme as Signal with no swatch chosen", async () => {
    const app = await AppPage.open(rig, "/dashboard", { scheme: "dark", size: MAIN_WINDOW });
    await storeTheme(app, "neon");
    await app.page.reload();
    await expect.poll(() => app.heading().textContent()).toBe("Welcome back");
    // The body's colour eases in over 0.3 s.
    await expect.poll(() => look(app)).toEqual({ level0: "#0F0C15", body: "rgb(15, 12, 21)", chosen: ["false", "false"] });
    await app.page.close();
  });

  it.each(["signal", "ember"])("keeps home-%s in both schemes", async (theme) => {
    await shootPage(rig, "/dashboard", `home-${theme}`, {
      prepare: async (app) => {
        await storeTheme(app, theme);
        await app.page.reload();
        await expect.poll(() => app.heading().textContent()).toBe("Welcome back");
      },
    });
  });
});
