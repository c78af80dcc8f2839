import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { existsSync } from "node:fs";
import { AppPage, startRig, type Rig } from "./harness";

let rig: Rig;
beforeAll(async () => {
  rig = await startRig();
});
afterAll(async () => {
  await rig?.close();
});

describe("main window", () => {
  it("opens from /index.html on the dashboard's home page, and keeps a screenshot", async () => {
    const app = await AppPage.open(rig, "/index.html");
    await expect.poll(() => app.heading().textContent()).toBe("Welcome back");
    expect(app.path()).toBe("/dashboard");
    await expect.poll(() => app.page.getByTestId("app-version").textContent()).toBe("v0.1.0");
    expect(await app.navigation().textContent()).toBe("HomeHistoryTranscriptionTranslationToneVocabularySettings");
    await app.page.evaluate(() => document.fonts.ready);
    const shot = await app.screenshot("main-route.png");
    expect(existsSync(shot)).toBe(true);

    const commands = (await app.calls()).map((c) => c.command);
    for (const expected of ["plugin:event|listen", "read_enterprise_target", "user_get_one", "user_preferences_get", "user_set_one", "hotkey_list", "plugin:app|version", "plugin:log|log"]) {
      expect(commands).toContain(expected);
    }
    expect((await app.calls("user_preferences_get"))[0].args).toEqual({ args: { userId: "local-user-id" } });
    expect((await app.calls("user_set_one"))[0].args).toMatchObject({ user: { id: "local-user-id", onboarded: true, name: "" } });
    // The theme's colours reach the native title bar.
    // Chromium without an emulated scheme reports the light one.
    await expect.poll(async () => (await app.calls("set_titlebar_colors")).length).toBeGreaterThan(0);
    expect((await app.calls("set_titlebar_colors"))[0].args).toEqual({ caption: "#FFFFFF", text: "#14141C", border: "#E9E6F1" });
    expect((await app.calls("set_window_icon"))[0].args).toEqual({ theme: "signal" });
    expect(app.errors).toEqual([]);
  });

  it("moves between pages from the side navigation", async () => {
    const app = await AppPage.open(rig, "/dashboard");
    await app.openNavEntry("History");
    await expect.poll(() => app.heading().textContent()).toBe("History");
    expect(app.path()).toBe("/dashboard/transcriptions");
  });

  it("redirects /dashboard/dictionary with its query to the vocabulary page, without a history entry", async () => {
    const app = await AppPage.open(rig, "/dashboard/dictionary?x=1");
    await expect.poll(() => app.heading().textContent()).toBe("Vocabulary");
    expect(app.path()).toBe("/dashboard/vocabulary?x=1");
    // The new tab's blank page and this one: the redirect added no entry of its own.
    expect(await app.page.evaluate(() => history.length)).toBe(2);
  });

  it("shows 404 - page not found for an unknown path, and returns home", async () => {
    const app = await AppPage.open(rig, "/no/such/page");
    await expect.poll(() => app.heading().textContent()).toBe("404 - page not found");
    await app.page.getByRole("button", { name: "Return home" }).click();
    await expect.poll(() => app.path()).toBe("/dashboard");
  });

  it("reloads the settings page on Meta with comma", async () => {
    const app = await AppPage.open(rig, "/dashboard/tone");
    await expect.poll(() => app.heading().textContent()).toBe("Tone");
    await app.page.keyboard.press("Meta+Comma");
    await expect.poll(() => app.path()).toBe("/dashboard/settings");
    await expect.poll(() => app.heading().textContent()).toBe("Settings");
    // A full page load: the new page's shell saw its own start-up.
    expect((await app.calls("read_enterprise_target")).length).toBe(1);
  });

  it("shows a failed start-up load as an error snackbar", async () => {
    const app = await AppPage.open(rig, "/dashboard", { answers: { hotkey_list: { __error: "no such table: hotkeys" } } });
    await expect.poll(() => app.page.getByTestId("snackbar").textContent()).toBe("Failed to load hotkeys. Please try again.");
  });

  it("draws the welcome page", async () => {
    const app = await AppPage.open(rig, "/welcome");
    await expect.poll(() => app.page.getByRole("button", { name: "Get started" }).isVisible()).toBe(true);
    await app.page.waitForTimeout(300);
    await app.screenshot("welcome.png");
    await app.page.getByRole("button", { name: "Get started" }).click();
    await expect.poll(() => app.path()).toBe("/onboarding");
  });
});

describe("overlay windows", () => {
  it.each(["pill-overlay", "toast-overlay"])("?%s=1 draws its own view on a transparent page and writes no store", async (label) => {
    const main = await AppPage.open(rig, "/dashboard");
    await expect.poll(() => main.heading().textContent()).toBe("Welcome back");
    const saved = await main.page.evaluate(() => localStorage.getItem("qorda-local-state"));
    const app = await AppPage.open(rig, `/index.html?${label}=1`, { windowLabel: label as "pill-overlay" });
    await expect.poll(() => app.page.getByTestId(label).count()).toBe(1);
    expect(await app.page.evaluate(() => document.documentElement.dataset.overlay)).toBe("true");
    expect(await app.page.evaluate(() => getComputedStyle(document.body).backgroundColor)).toBe("rgba(0, 0, 0, 0)");
    expect(await app.navigation().count()).toBe(0);
    expect(await app.calls("user_set_one")).toEqual([]);
    expect(await app.page.evaluate(() => localStorage.getItem("qorda-local-state"))).toBe(saved);
  });
});
