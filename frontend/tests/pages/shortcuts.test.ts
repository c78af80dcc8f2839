// The keyboard-shortcuts, dictation-language and microphone dialogs in Chromium at the main window's size,
// dark and light, with the microphone's recording played back through the browser's Web Audio. The
// shortcuts and microphone dialogs open from the settings page's rows of the built bundle; nothing opens
// the dictation-language dialog yet, so a page of the front end's modules opens it by its flag.
import { resolve } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { AppPage, shootPage, startRig, type Rig } from "./harness";
import { buildTestEntry } from "./testEntry";

let rig: Rig;
let entryRig: Rig;
beforeAll(async () => {
  rig = await startRig();
  entryRig = await startRig(await buildTestEntry(resolve(__dirname, "shortcuts-entry")));
}, 120_000);
afterAll(async () => {
  await rig?.close();
  await entryRig?.close();
});

const USER = { id: "local-user-id", name: "Ann", bio: "", onboarded: true, preferredLanguage: "en" };
const HOTKEYS = [
  { id: "d", actionName: "dictate", keys: ["ControlLeft", "KeyK"] },
  { id: "c", actionName: "open-chat", keys: ["ControlLeft", "ShiftLeft", "KeyK"] },
  { id: "l1", actionName: "additional-language:de", keys: ["ControlLeft", "Alt", "KeyD"] },
  { id: "l2", actionName: "additional-language:fr", keys: ["ControlLeft", "Alt", "KeyF"] },
];
const DEVICES = [
  { label: "TestMicrophone", isDefault: true, caution: false },
  { label: "Bluetooth headset", isDefault: false, caution: true },
];
// Half a second of a 440 Hz tone at 16 kHz, as the recorder answers a stop.
const TONE = Array.from({ length: 8000 }, (_, i) => Math.round(Math.sin((2 * Math.PI * 440 * i) / 16000) * 5000) / 10000);
const ANSWERS = {
  user_get_one: USER,
  hotkey_list: HOTKEYS,
  list_microphones: DEVICES,
  start_recording: { sampleRate: 16000 },
  stop_recording: { samples: TONE, sampleRate: 16000 },
  set_pill_hover_enabled: null,
  set_pill_visibility: null,
  set_pill_window_size: null,
  notify_pill_style_info: null,
};

/** Opens a dialog as a user does: its row of the settings page. */
async function openFromSettings(app: AppPage, row: string, testId: string) {
  await expect.poll(() => app.heading().textContent()).toBe("Settings");
  await app.page.getByTestId(row).click();
  await app.page.getByTestId(testId).waitFor();
}

async function openByFlag(app: AppPage, flag: string, testId: string) {
  await expect.poll(() => app.heading().textContent()).toBe("Welcome back, Ann");
  await app.page.evaluate((f) => (window as unknown as { shortcuts: { open(f: string): void } }).shortcuts.open(f), flag);
  await app.page.getByTestId(testId).waitFor();
}

describe("settings dialogs", () => {
  it("keyboard shortcuts: every action's row, with the overlap of Ctrl + K and Ctrl + Shift + K", async () => {
    await shootPage(rig, "/dashboard/settings", "shortcuts", {
      answers: ANSWERS,
      prepare: async (app) => {
        await openFromSettings(app, "row-shortcuts", "shortcuts-dialog");
        const dialog = app.page.getByTestId("shortcuts-dialog");
        expect(await dialog.getByTestId("hotkey-overlap").count()).toBe(2);
        expect(await dialog.getByTestId("hotkey-field").allTextContents()).toEqual(["Ctrl + K", "Escape", "Ctrl + Shift + K"]);
      },
    });
  });

  it("dictation languages: the primary row and one row per further language", async () => {
    await shootPage(entryRig, "/dashboard", "languages", {
      answers: ANSWERS,
      prepare: async (app) => {
        await openByFlag(app, "dictationLanguageDialogOpen", "dictation-language-dialog");
        expect(await app.page.getByTestId("language-row").count()).toBe(3);
      },
    });
  });

  it("microphone: the devices listed, the live level while recording", async () => {
    await shootPage(rig, "/dashboard/settings", "microphone", {
      answers: ANSWERS,
      prepare: async (app) => {
        await openFromSettings(app, "row-microphone", "microphone-dialog");
        await app.page.getByRole("button", { name: "Record" }).click();
        await app.page.getByRole("button", { name: "Finish" }).waitFor();
        // The recorder's levels as the back end reports them while the user speaks.
        for (let i = 0; i < 30; i++) {
          await app.page.evaluate((n) => {
            const ipc = (window as unknown as { __QORDA_IPC__: { emit(e: string, p: unknown): void } }).__QORDA_IPC__;
            ipc.emit("recording_level", { levels: [0.2 + 0.6 * Math.abs(Math.sin(n / 3)), 0.3] });
          }, i);
          await app.page.waitForTimeout(16);
        }
      },
    });
  });

  it("plays the test recording through Web Audio and pauses it", async () => {
    const app = await AppPage.open(rig, "/dashboard/settings", { answers: ANSWERS });
    await openFromSettings(app, "row-microphone", "microphone-dialog");
    await app.page.getByRole("button", { name: "Record" }).click();
    await app.page.getByRole("button", { name: "Finish" }).click();
    await app.page.getByRole("button", { name: "Play" }).click();
    await app.page.getByRole("button", { name: "Pause" }).waitFor();
    await app.page.getByRole("button", { name: "Pause" }).click();
    await app.page.getByRole("button", { name: "Play" }).waitFor();
    expect(await app.page.getByTestId("microphone-test-message").count()).toBe(0);
    expect(app.errors).toEqual([]);
    await app.page.close();
  });
});
