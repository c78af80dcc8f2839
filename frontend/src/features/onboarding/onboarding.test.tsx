import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { LocaleProvider } from "../../i18n/Message";
import { localeConfig } from "../../i18n/locale";
import { setKeysHeld } from "../../state/hotkeys";
import { setOverlayPhase } from "../../state/overlay";
import { getState } from "../../state/store";
import { arrangeState } from "../../state/testing";
import { FRESH_INSTALL, fails } from "../../test/fakeIpc";
import { freshWindow, settle } from "../../test/harness";
import { MainWindow } from "../app/MainWindow";
import { createTestRouter } from "../app/routes";
import { AppThemeProvider } from "../app/theme";

afterEach(() => vi.restoreAllMocks());

// A user who has dictated before: onboarding again must not lose what was counted.
const EXISTING_USER = {
  id: "local-user-id",
  name: "Old Name",
  onboarded: true,
  wordsTotal: 1234,
  wordsThisMonth: 56,
  wordsThisMonthMonth: "2026-12",
  streak: 4,
  streakRecordedAt: "2026-12-15",
  bio: "keeps",
};

async function openAt(path: string, answers: Record<string, unknown> = {}) {
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  const window = freshWindow({
    answers: {
      ...FRESH_INSTALL,
      user_get_one: EXISTING_USER,
      start_recording: { sampleRate: 16000 },
      stop_recording: { samples: [], sampleRate: 16000 },
      hotkey_save: { __echo: "hotkey" },
      list_microphones: [{ label: "USB Mic", isDefault: false, caution: false }],
      "plugin:autostart|enable": null,
      "plugin:event|emit_to": null,
      ...answers,
    },
  });
  const router = createTestRouter(["/welcome", path]);
  render(
    <LocaleProvider config={localeConfig({ languages: ["en-US"] })}>
      <AppThemeProvider>
        <MainWindow router={router} />
      </AppThemeProvider>
    </LocaleProvider>,
  );
  await act(() => settle(30));
  return { ...window, router };
}

const heading = () => screen.getByRole("heading", { level: 1 }).textContent;
const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;
const press = async (name: string) => {
  fireEvent.click(button(name));
  await act(() => settle(30));
};

async function walkToTutorial(ipc: { callsOf(c: string): unknown[] }) {
  expect(heading()).toBe("Set up transcription");
  await press("Continue");
  expect(heading()).toBe("Set up post-processing");
  await press("Continue");
  expect(heading()).toBe("Tell us about yourself");
  fireEvent.change(screen.getByLabelText("Full name"), { target: { value: "  Ann Lee  " } });
  fireEvent.change(screen.getByLabelText("Company"), { target: { value: "Acme" } });
  await press("Continue");
  expect(heading()).toBe("Test your keyboard shortcut");
  await press("It works");
  expect(heading()).toBe("Test your microphone");
  expect(ipc.callsOf("start_recording")).toHaveLength(1);
  await press("Looks good");
  expect(heading()).toBe("Try out dictation");
}

describe("onboarding", { timeout: 40_000 }, () => {
  it("walks the pages of this platform in order, and Back goes through the pages visited", async () => {
    const { router } = await openAt("/onboarding");
    await press("Continue");
    await press("Continue");
    expect(heading()).toBe("Tell us about yourself");
    // A name of spaces is no name.
    fireEvent.change(screen.getByLabelText("Full name"), { target: { value: "   " } });
    fireEvent.blur(screen.getByLabelText("Full name"));
    expect(button("Continue").disabled).toBe(true);
    await press("Back");
    expect(heading()).toBe("Set up post-processing");
    await press("Back");
    expect(heading()).toBe("Set up transcription");
    // With no page to go back to, Back leaves the onboarding.
    await press("Back");
    expect(router.state.location.pathname).toBe("/welcome");
  });

  it("sets up transcription with the transcription page's form: an API choice needs a key, added and selected by the key list", async () => {
    const { ipc } = await openAt("/onboarding", {
      user_preferences_set: { __echo: "preferences" },
      api_key_create: (a: { apiKey: Record<string, unknown> }) => ({ ...a.apiKey, createdAt: 5, keySuffix: "5b4a" }),
    });
    fireEvent.click(screen.getByRole("tab", { name: "API" }));
    await act(() => settle(30));
    expect(getState().settings.aiTranscription.mode).toBe("api");
    expect(button("Continue").disabled).toBe(true);

    await press("Add API key");
    fireEvent.change(screen.getByLabelText("Key name"), { target: { value: "Work" } });
    fireEvent.change(screen.getByLabelText("API key"), { target: { value: "gsk_example" } });
    await press("Save");
    const created = (ipc.callsOf("api_key_create")[0]?.args as { apiKey: { id: string; provider: string } }).apiKey;
    expect(created.provider).toBe("groq");
    expect(getState().settings.aiTranscription.selectedApiKeyId).toBe(created.id);
    expect(button("Continue").disabled).toBe(false);
    await press("Continue");
    expect(heading()).toBe("Set up post-processing");
    expect(screen.getByTestId("rewriting-form")).toBeTruthy();
  });

  it("stores the onboarding when the tutorial opens, keeping the user's counters, streak and other fields", async () => {
    const { ipc } = await openAt("/onboarding");
    await walkToTutorial(ipc);
    expect(ipc.callsOf("stop_recording").length).toBeGreaterThanOrEqual(1);
    const user = (ipc.callsOf("user_set_one").at(-1)?.args as { user: Record<string, unknown> }).user;
    expect(user).toMatchObject({
      id: "local-user-id",
      name: "Ann Lee",
      company: "Acme",
      title: null,
      onboarded: false,
      stylingMode: "manual",
      activeToneIds: JSON.stringify(["default", "email", "verbatim"]),
      cohort: "2025-02-a",
      hasFinishedTutorial: false,
      wordsTotal: 1234,
      wordsThisMonth: 56,
      streak: 4,
      streakRecordedAt: "2026-12-15",
    });
    const prefs = (ipc.callsOf("user_preferences_set").at(-1)?.args as { preferences: Record<string, unknown> }).preferences;
    expect(prefs).toMatchObject({ transcriptionMode: "local", lastSeenFeature: "agent-mode", dictationPillVisibility: "persistent", remoteOutputEnabled: false });
    expect(getState().onboarding).toMatchObject({ name: "Ann Lee", submitting: false, dictationOverrideEnabled: true });
    expect(screen.getByTestId("practice-card")).toBeTruthy();
  });

  it("finishes: onboarded, start at log-on on, confetti, and the home page", async () => {
    const { ipc, router } = await openAt("/onboarding");
    await walkToTutorial(ipc);
    expect(button("Continue").disabled).toBe(true);
    const field = () => screen.getByTestId("practice-field");
    fireEvent.change(field(), { target: { value: "   " } });
    expect(button("Continue").disabled).toBe(true);
    fireEvent.change(field(), { target: { value: "Bagels, always." } });
    await press("Continue");
    expect(heading()).toBe("Now try an email");
    expect((field() as HTMLTextAreaElement).value).toBe("");
    expect(button("Finish").disabled).toBe(true);
    fireEvent.change(field(), { target: { value: "Hi Sam, thanks for yesterday." } });
    await press("Finish");
    const user = (ipc.callsOf("user_set_one").at(-1)?.args as { user: Record<string, unknown> }).user;
    // What is stored; the home page shown next reads the user again from the (scripted) back end.
    expect(user).toMatchObject({ onboarded: true, hasFinishedTutorial: true, wordsTotal: 1234, activeToneIds: JSON.stringify(["default", "email", "verbatim"]), cohort: "2025-02-a" });
    expect(ipc.callsOf("plugin:autostart|enable")).toHaveLength(1);
    expect(getState().confettiCounter).toBe(1);
    expect(router.state.location.pathname).toBe("/dashboard");
    expect(getState().onboarding.dictationOverrideEnabled).toBe(false);
  });

  it("shows the failure of start at log-on and leaves the buttons usable", async () => {
    const { ipc } = await openAt("/onboarding", { "plugin:autostart|enable": fails("Failed to write the autostart entry") });
    await walkToTutorial(ipc);
    await press("Skip");
    expect(getState().snackbarMessage).toBe("Failed to write the autostart entry");
    expect(heading()).toBe("Try out dictation");
    expect(button("Skip").disabled).toBe(false);
  });

  it("refuses to finish without a stored user", async () => {
    const { ipc } = await openAt("/onboarding");
    await walkToTutorial(ipc);
    arrangeState((s) => {
      s.userById = {};
    });
    const writes = ipc.callsOf("user_set_one").length;
    await press("Skip");
    expect(getState().snackbarMessage).toBe("Cannot finish onboarding: user not found");
    expect(ipc.callsOf("user_set_one")).toHaveLength(writes);
    expect(ipc.callsOf("plugin:autostart|enable")).toHaveLength(0);
    expect(button("Skip").disabled).toBe(false);
  });

  it("captures a new dictation combination from the held keys, and saves it", async () => {
    const { ipc } = await openAt("/onboarding");
    arrangeState((s) => {
      s.onboarding.currentPage = "keybindings";
    });
    await act(() => settle(20));
    await press("Change hotkey");
    expect(getState().isRecordingHotkey).toBe(true);
    expect(screen.getByText("Press your hotkey combo, then release")).toBeTruthy();
    expect(screen.getByText("Press your new key combo...")).toBeTruthy();
    for (const keys of [["ControlLeft"], ["ControlLeft", "ShiftLeft"], ["ControlLeft"]]) {
      act(() => setKeysHeld(keys));
      await act(() => settle(20));
    }
    expect(getState().isRecordingHotkey).toBe(false);
    const saved = ipc.callsOf("hotkey_save").map((c) => (c.args as { hotkey: { keys: string[] } }).hotkey.keys);
    expect(saved.at(-1)).toEqual(["ControlLeft", "ShiftLeft"]);
    expect(Object.values(getState().hotkeyById).find((h) => h.actionName === "dictate")?.keys).toEqual(["ControlLeft", "ShiftLeft"]);
    expect(ipc.callsOf("sync_hotkey_combos").length).toBeGreaterThan(0);
    expect(button("It works").disabled).toBe(false);

    // Escape alone ends the next capture and keeps the combination.
    const writes = ipc.callsOf("hotkey_save").length;
    await press("Change hotkey");
    act(() => setKeysHeld(["Escape"]));
    await act(() => settle(20));
    expect(getState().isRecordingHotkey).toBe(false);
    expect(ipc.callsOf("hotkey_save")).toHaveLength(writes);
    expect(screen.getByText("Does the key light up green when pressed?")).toBeTruthy();
  });

  it("shows the failure to save a hotkey", async () => {
    await openAt("/onboarding", { hotkey_save: fails("database is locked") });
    arrangeState((s) => {
      s.onboarding.currentPage = "keybindings";
    });
    await act(() => settle(20));
    await press("Change hotkey");
    act(() => setKeysHeld(["AltLeft", "KeyD"]));
    await act(() => settle(20));
    expect(getState().snackbarMessage).toBe("Failed to save hotkey. Please try again.");
  });

  it("stops the microphone test when a dictation starts, and tests the chosen microphone", async () => {
    const { ipc } = await openAt("/onboarding");
    arrangeState((s) => {
      s.onboarding.currentPage = "micCheck";
    });
    await act(() => settle(20));
    expect(ipc.callsOf("start_recording").map((c) => c.args)).toEqual([{ args: { preferredMicrophone: null } }]);
    act(() => setOverlayPhase("recording"));
    await act(() => settle(20));
    expect(ipc.callsOf("stop_recording")).toHaveLength(1);
    act(() => setOverlayPhase("idle"));
    await act(() => settle(20));

    await press("Try another mic");
    fireEvent.mouseDown(screen.getByRole("combobox", { name: "Microphone" }));
    fireEvent.click(await screen.findByRole("option", { name: "USB Mic" }));
    await press("Use this mic");
    expect(ipc.callsOf("start_recording").at(-1)?.args).toEqual({ args: { preferredMicrophone: "USB Mic" } });
  });

  it("a microphone test that cannot start is only logged: no notice, and the page stays usable", async () => {
    const { ipc } = await openAt("/onboarding", { start_recording: fails("No input device found") });
    arrangeState((s) => {
      s.onboarding.currentPage = "micCheck";
    });
    await act(() => settle(30));
    expect(ipc.callsOf("start_recording")).toHaveLength(1);
    expect(screen.queryByTestId("microphone-test-message")).toBeNull();
    expect(getState().snackbarMessage).not.toBe("No input device found");
    await press("Looks good");
    expect(heading()).toBe("Try out dictation");
  });
});
