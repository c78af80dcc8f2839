// The tone page and the tone editor in the built bundle at the main window's size, dark and light, with a
// user's own tone, a shortlist and two applications.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { shootPage, startRig, type Rig } from "./harness";

let rig: Rig;
beforeAll(async () => {
  rig = await startRig();
});
afterAll(async () => {
  await rig?.close();
});

// A 1 × 1 orange PNG, as an app icon would come back from storage.
const ICON = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8/5+hHgAHggJ/PchI7wAAAABJRU5ErkJggg==";
const MINE = { id: "mine", name: "Pirate", promptTemplate: "Talk like a pirate.\nKeep it short.", createdAt: 1_700_000_000_000, sortOrder: 10 };
const user = (stylingMode: string) => ({
  id: "local-user-id",
  name: "Ann",
  bio: "",
  onboarded: true,
  stylingMode,
  activeToneIds: JSON.stringify(["mine", "default", "email"]),
  selectedToneId: "email",
});
const APPS = {
  user_preferences_get: { userId: "local-user-id", transcriptionMode: "local", postProcessingMode: "api", postProcessingApiKeyId: "k1", activeToneId: "default" },
  api_key_list: [{ id: "k1", name: "Groq", provider: "groq", createdAt: 1, keyFull: "gsk-test", keySuffix: "test" }],
  app_target_list: [
    { id: "slack", name: "Slack", createdAt: "2026-01-02T00:00:00Z", toneId: "mine", iconPath: "unknown-user/app-icons/slack.png", pasteKeybind: null },
    { id: "kitty", name: "kitty", createdAt: "2026-01-01T00:00:00Z", toneId: null, iconPath: null, pasteKeybind: "ctrl+shift+v" },
    { id: "qorda_test_textfield", name: "qorda-test-textfield", createdAt: "2026-01-01T00:00:00Z", toneId: "email", iconPath: null, pasteKeybind: null },
  ],
  storage_exists_many: [true],
  storage_get_download_url: ICON,
};

describe("the tone page", () => {
  it("keeps the manual shortlist, dark and light", async () => {
    const files = await shootPage(rig, "/dashboard/tone", "tone-manual", {
      answers: { user_get_one: user("manual"), tone_list: [MINE] },
      prepare: async (app) => {
        await app.page.getByTestId("shortlist-email").waitFor();
        expect(await app.page.getByRole("tab", { name: "Your shortlist" }).getAttribute("aria-selected")).toBe("true");
      },
    });
    expect(files).toHaveLength(2);
  });

  it("keeps the per-application tones, dark and light", async () => {
    await shootPage(rig, "/dashboard/tone", "tone-apps", {
      answers: { user_get_one: user("app"), tone_list: [MINE], ...APPS },
      prepare: async (app) => {
        await app.page.getByTestId("app-row-kitty").waitFor();
        await app.page.locator('[data-testid="app-row-slack"] img').waitFor();
        expect(await app.page.getByTestId("app-row-slack").textContent()).toContain("Pirate");
      },
    });
  });

  it("keeps an app's paste key menu, dark and light", async () => {
    await shootPage(rig, "/dashboard/tone", "tone-apps-menu", {
      answers: { user_get_one: user("app"), tone_list: [MINE], ...APPS },
      prepare: async (app) => {
        await app.page.getByTestId("app-row-kitty").getByRole("button", { name: "App options" }).click();
        await app.page.getByRole("menuitem", { name: "Terminal (Ctrl+Shift+V)" }).waitFor();
      },
    });
  });

  it("keeps the tone editor, dark and light", async () => {
    await shootPage(rig, "/dashboard/tone", "tone-editor", {
      answers: { user_get_one: user("manual"), tone_list: [MINE] },
      prepare: async (app) => {
        await app.page.getByTestId("tone-card-email").getByRole("button", { name: "Duplicate & edit" }).click();
        await app.page.getByText("Your version of Email").waitFor();
        expect(await app.page.getByLabel("Name").inputValue()).toBe("Email (my version)");
      },
    });
  });
});
