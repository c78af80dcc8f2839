// The settings page and each of its dialogs in the built bundle, opened as a user opens them, with their
// pictures kept dark and light.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { AppPage, shootPage, startRig, type Rig } from "./harness";

// Two pictures of a page take a while on a busy machine.
const SLOW = 120_000;

let rig: Rig;
beforeAll(async () => {
  rig = await startRig();
});
afterAll(async () => {
  await rig?.close();
});

const ANSWERS = {
  user_get_one: { id: "local-user-id", name: "Ann Lee", bio: "", onboarded: true, playInteractionChime: true, stylingMode: "app" },
  user_preferences_get: {
    userId: "local-user-id",
    transcriptionMode: "local",
    transcriptionModelSize: "tiny",
    transcriptionDevice: "cpu",
    postProcessingMode: "none",
    incognitoModeEnabled: true,
    incognitoModeIncludeInStats: false,
    dictationPillVisibility: "while_active",
    dictationAudioDim: 0.4,
    translationEnabled: false,
  },
  "plugin:autostart|is_enabled": true,
  "plugin:autostart|enable": null,
  "plugin:autostart|disable": null,
  "plugin:opener|open_url": null,
  "plugin:path|resolve_directory": "/home/u/.local/share/com.qorda.desktop/logs",
  "plugin:opener|reveal_item_in_dir": null,
  "plugin:app|version": "0.3.1",
  surface_main_window: null,
  export_diagnostics: true,
  clear_local_data: null,
  app_target_list: [
    { id: "org_mozilla_firefox", name: "Firefox", toneId: null, iconPath: null, pasteKeybind: null, createdAt: "2026-01-01T00:00:00Z" },
    { id: "kitty", name: "kitty", toneId: null, iconPath: null, pasteKeybind: "ctrl+shift+v", createdAt: "2026-01-01T00:00:00Z" },
    { id: "code", name: "Visual Studio Code", toneId: null, iconPath: null, pasteKeybind: null, createdAt: "2026-01-01T00:00:00Z" },
  ],
};

const openRow = (label: string) => async (app: AppPage) => {
  await expect.poll(() => app.heading().textContent()).toBe("Settings");
  await app.page.getByRole("button", { name: label, exact: true }).click();
  await app.page.getByRole("dialog").waitFor();
};

describe("the settings page", () => {
  it("shows its three sections and keeps settings-dark.png and settings-light.png", async () => {
    await shootPage(rig, "/dashboard/settings", "settings", {
      answers: ANSWERS,
      prepare: async (app) => {
        await expect.poll(() => app.heading().textContent()).toBe("Settings");
        await expect.poll(() => app.page.getByRole("switch", { name: "Start on system startup" }).isChecked()).toBe(true);
        expect(await app.page.getByRole("heading", { level: 2 }).allTextContents()).toEqual(["General", "Advanced", "Danger zone"]);
      },
    });
  }, SLOW);

  it("turns start at log-on off with the keyboard", async () => {
    const app = await AppPage.open(rig, "/dashboard/settings", { answers: ANSWERS });
    const toggle = app.page.getByRole("switch", { name: "Start on system startup" });
    await expect.poll(() => toggle.isChecked()).toBe(true);
    await toggle.focus();
    await app.page.keyboard.press("Space");
    await expect.poll(async () => (await app.calls("plugin:autostart|disable")).length).toBe(1);
    await expect.poll(() => toggle.isChecked()).toBe(false);
    expect(app.errors).toEqual([]);
  }, SLOW);

  it.each([
    ["Audio", "audio"],
    ["App paste bindings", "paste-bindings"],
    ["More settings", "more-settings"],
    ["Diagnostics", "diagnostics"],
    ["About", "about"],
  ])("the %s row opens its dialog (settings-%s)", async (row, name) => {
    await shootPage(rig, "/dashboard/settings", `settings-${name}`, { answers: ANSWERS, prepare: openRow(row) });
  }, SLOW);

  it("the clear-local-data dialog enables its button for the phrase (settings-clear-data)", async () => {
    await shootPage(rig, "/dashboard/settings", "settings-clear-data", {
      answers: ANSWERS,
      prepare: async (app) => {
        await openRow("Clear local data")(app);
        const clear = app.page.getByRole("dialog").getByRole("button", { name: "Clear local data" });
        expect(await clear.isDisabled()).toBe(true);
        await app.page.getByLabel("Confirmation phrase").fill(" Clear ");
        expect(await clear.isDisabled()).toBe(false);
      },
    });
  }, SLOW);

  it("the profile dialog opens from the header's menu (settings-profile)", async () => {
    await shootPage(rig, "/dashboard/settings", "settings-profile", {
      answers: ANSWERS,
      prepare: async (app) => {
        await app.page.getByTestId("profile-button").click();
        await app.page.getByRole("menuitem", { name: "My profile" }).click();
        await expect.poll(() => app.page.getByLabel("Username").inputValue()).toBe("Ann Lee");
      },
    });
  }, SLOW);

  it("the assistant-mode dialog opens from the toast's Fix action (settings-assistant-mode)", async () => {
    await shootPage(rig, "/dashboard/settings", "settings-assistant-mode", {
      answers: ANSWERS,
      prepare: async (app) => {
        await expect.poll(() => app.heading().textContent()).toBe("Settings");
        await app.page.evaluate(() =>
          (window as unknown as { __QORDA_IPC__: { emit(e: string, p: unknown): void } }).__QORDA_IPC__.emit("toast-action", { action: "open_agent_settings" }),
        );
        await app.page.getByRole("dialog").waitFor();
        expect(await app.page.getByRole("dialog").textContent()).toContain("Assistant mode follows commands you dictate instead of just cleaning up text.");
        await app.page.getByRole("button", { name: "API", exact: true }).click();
        await expect.poll(async () => (await app.calls("user_preferences_set")).length).toBeGreaterThan(0);
      },
    });
  }, SLOW);

  it("the permissions dialog blocks the dashboard while the microphone is denied (settings-permissions)", async () => {
    await shootPage(rig, "/dashboard/settings", "settings-permissions", {
      answers: { ...ANSWERS, check_microphone_permission: { kind: "microphone", state: "denied", promptShown: false } },
      prepare: async (app) => {
        await app.page.getByRole("dialog").waitFor();
        expect(await app.page.getByRole("dialog").textContent()).toContain("Permissions needed");
        await app.page.keyboard.press("Escape");
        expect(await app.page.getByRole("dialog").isVisible()).toBe(true);
      },
    });
  }, SLOW);
});
