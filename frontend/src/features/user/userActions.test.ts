import { afterEach, describe, expect, it, vi } from "vitest";
import { getState } from "../../state/store";
import { fails, type FakeIpc } from "../../test/fakeIpc";
import { freshWindow, logMessages, settle } from "../../test/harness";
import * as setters from "./setters";
import { setPreferredLanguage } from "../tones/toneActions";
import {
  addWordsToCounters,
  currentUserOf,
  defaultPreferences,
  migratePreferredMicrophone,
  recordDictationStreak,
  refreshUserAndPreferences,
  updatePreferences,
  updateUser,
} from "./userActions";
import { explicitDeviceIndex, isGpuDevice, normaliseDevice, normaliseModelSize } from "./normalise";

afterEach(() => vi.useRealTimers());

const STORED_USER = { id: "local-user-id", name: "Ann", bio: "likes tea", onboarded: true, wordsThisMonth: 40, wordsThisMonthMonth: "2026-11", wordsTotal: 100 };
const echoUser = (a: { user: unknown }) => a.user;
const echoPrefs = (a: { preferences: unknown }) => a.preferences;

function savedUsers(ipc: FakeIpc) {
  return ipc.callsOf("user_set_one").map((c) => (c.args as { user: Record<string, unknown> }).user);
}
function savedPrefs(ipc: FakeIpc) {
  return ipc.callsOf("user_preferences_set").map((c) => (c.args as { preferences: Record<string, unknown> }).preferences);
}

async function loaded(answers: Record<string, unknown> = {}) {
  const window = freshWindow({
    answers: {
      user_get_one: STORED_USER,
      user_set_one: echoUser,
      user_preferences_get: null,
      user_preferences_set: echoPrefs,
      ...answers,
    },
  });
  await refreshUserAndPreferences();
  window.ipc.calls.length = 0;
  return window;
}

describe("refreshUserAndPreferences", () => {
  it("puts the stored user and preferences into the store and the settings", async () => {
    freshWindow({
      answers: {
        user_get_one: STORED_USER,
        user_preferences_get: { userId: "local-user-id", transcriptionMode: "api", transcriptionDevice: "GPU-1", postProcessingMode: "api", agentMode: "openclaw" },
      },
    });
    await refreshUserAndPreferences();
    const s = getState();
    expect(currentUserOf(s)?.name).toBe("Ann");
    expect(s.userPrefs?.transcriptionMode).toBe("api");
    expect(s.settings.aiTranscription).toMatchObject({ mode: "api", device: "gpu:1", gpuEnumerationEnabled: true, modelSize: "tiny" });
    expect(s.settings.aiPostProcessing.mode).toBe("api");
    expect(s.settings.agentMode.mode).toBe("openclaw");
  });

  it("creates and saves the default local user when none is stored", async () => {
    const { ipc } = freshWindow({ answers: { user_get_one: null, user_set_one: echoUser, user_preferences_get: null } });
    await refreshUserAndPreferences();
    expect(savedUsers(ipc)).toEqual([expect.objectContaining({ id: "local-user-id", name: "", onboarded: true, hasFinishedTutorial: true })]);
    expect(currentUserOf(getState())?.onboarded).toBe(true);
    expect(getState().userPrefs).toBeNull();
    await settle();
    expect(logMessages(ipc, 2)).toContain("User refreshed (hasUser=false, hasPrefs=false)");
  });

  it("never saves defaults over the stored user when reading it fails", async () => {
    const { ipc } = freshWindow({
      answers: { user_get_one: fails("database is locked"), user_set_one: echoUser, user_preferences_get: fails("database is locked") },
    });
    await refreshUserAndPreferences();
    expect(savedUsers(ipc)).toEqual([]);
    // The window still has a user to show; a later change reads the stored user before writing anything.
    expect(currentUserOf(getState())?.name).toBe("");
    await settle();
    expect(logMessages(ipc, 4)).toEqual(["Failed to refresh user: database is locked", "Failed to refresh user preferences: database is locked"]);
    expect(logMessages(ipc, 2)).toContain("User refreshed (hasUser=false, hasPrefs=unavailable)");

    await expect(setters.setUserName("Bob")).rejects.toBe("database is locked");
    expect(savedUsers(ipc)).toEqual([]);
    expect(getState().snackbarMessage).toBe("Failed to save username. Please try again.");

    ipc.answers.user_get_one = STORED_USER;
    await setters.setUserName(" Bob ");
    expect(savedUsers(ipc)).toEqual([expect.objectContaining({ name: "Bob", bio: "likes tea", wordsTotal: 100 })]);
  });

  it("keeps the user it has when a later read fails", async () => {
    const { ipc } = await loaded();
    ipc.answers.user_get_one = fails("disk I/O error");
    await refreshUserAndPreferences();
    expect(currentUserOf(getState())?.name).toBe("Ann");
    await setters.setPlayInteractionChime(false);
    expect(savedUsers(ipc)).toEqual([expect.objectContaining({ name: "Ann", playInteractionChime: false })]);
  });

  it("does not put a user read before a save over the saved one", async () => {
    const { ipc } = await loaded();
    const releaseRead = ipc.hold("user_get_one");
    const refreshing = refreshUserAndPreferences();
    await settle();
    await setters.setUserName("Cleo");
    releaseRead();
    await refreshing;
    expect(currentUserOf(getState())?.name).toBe("Cleo");
  });

  it("waits for a save in flight before reading", async () => {
    const { ipc } = await loaded();
    const releaseSave = ipc.hold("user_set_one");
    const saving = setters.setUserName("Cleo");
    await settle();
    const refreshing = refreshUserAndPreferences();
    await settle(60);
    expect(ipc.callsOf("user_get_one")).toHaveLength(0);
    releaseSave();
    await saving;
    await refreshing;
    expect(ipc.callsOf("user_get_one")).toHaveLength(1);
  });
});

describe("updateUser", () => {
  it("puts the change in at once and rolls it back with the failure text when the save fails", async () => {
    const { ipc } = await loaded({ user_set_one: fails("disk full") });
    const release = ipc.hold("user_set_one");
    const saving = setters.setUserName("  Dana ");
    await settle();
    expect(currentUserOf(getState())?.name).toBe("Dana");
    release();
    await expect(saving).rejects.toBe("disk full");
    expect(currentUserOf(getState())?.name).toBe("Ann");
    expect(getState()).toMatchObject({ snackbarMessage: "Failed to save username. Please try again.", snackbarMode: "error" });
    await settle();
    expect(logMessages(ipc, 5)).toEqual(["Failed to update user: disk full"]);
  });

  it("refuses to save from an overlay window", async () => {
    const { ipc } = freshWindow({ kind: "pill-overlay", answers: { user_set_one: echoUser, user_preferences_set: echoPrefs } });
    await expect(updateUser((u) => void (u.name = "x"), "t")).rejects.toThrow(/main window/);
    await expect(updatePreferences((p) => void (p.translationEnabled = true))).rejects.toThrow(/main window/);
    expect(savedUsers(ipc)).toEqual([]);
    expect(savedPrefs(ipc)).toEqual([]);
  });

  it.each([
    ["setPreferredLanguage", () => setPreferredLanguage("de"), { preferredLanguage: "de" }, "Failed to save preferred language. Please try again."],
    ["setPlayInteractionChime", () => setters.setPlayInteractionChime(false), { playInteractionChime: false }, "Failed to save interaction chime preference. Please try again."],
    ["setUserName", () => setters.setUserName(" Eve  "), { name: "Eve" }, "Failed to save username. Please try again."],
  ])("%s", async (_, call, change, failureText) => {
    const { ipc } = await loaded();
    await call();
    expect(savedUsers(ipc)).toEqual([expect.objectContaining({ ...change, id: "local-user-id" })]);
    ipc.answers.user_set_one = fails("no");
    await expect(call()).rejects.toBe("no");
    expect(getState().snackbarMessage).toBe(failureText);
  });
});

describe("updatePreferences", () => {
  it("saves defaultPreferences with the one change when none are stored", async () => {
    const { ipc } = await loaded();
    await setters.setDictationAudioDim(0.4);
    const [sent] = savedPrefs(ipc);
    expect(sent).toMatchObject({ ...stripUnsent(defaultPreferences()), dictationAudioDim: 0.4, useNewBackend: true });
    expect(getState().userPrefs?.dictationAudioDim).toBe(0.4);
  });

  it("runs saves one after another, each from the previous answer", async () => {
    const { ipc } = await loaded();
    const releaseFirst = ipc.hold("user_preferences_set");
    const first = setters.setIncognitoModeEnabled(true);
    const second = setters.setRealtimeOutputEnabled(true);
    await settle(10);
    expect(savedPrefs(ipc)).toHaveLength(1);
    releaseFirst();
    await Promise.all([first, second]);
    const [a, b] = savedPrefs(ipc);
    expect(a).toMatchObject({ incognitoModeEnabled: true, realtimeOutputEnabled: false });
    expect(b).toMatchObject({ incognitoModeEnabled: true, realtimeOutputEnabled: true });
    expect(getState().userPrefs).toMatchObject({ incognitoModeEnabled: true, realtimeOutputEnabled: true });
  });

  it("a slow earlier save cannot land over a later one in the store", async () => {
    const { ipc } = await loaded();
    ipc.delays.user_preferences_set = 20;
    await Promise.all([setters.setTranslationTargetLanguage("de"), setters.setTranslationTargetLanguage("fr")]);
    expect(getState().userPrefs?.translationTargetLanguage).toBe("fr");
    expect(savedPrefs(ipc).map((p) => p.translationTargetLanguage)).toEqual(["de", "fr"]);
  });

  it("keeps userPrefs when the save fails, but keeps a store-first settings change", async () => {
    const { ipc } = await loaded({ user_preferences_get: { userId: "local-user-id", transcriptionMode: "local" } });
    ipc.answers.user_preferences_set = fails("constraint failed");
    await expect(setters.setTranscriptionMode("api")).rejects.toBe("constraint failed");
    expect(getState().userPrefs?.transcriptionMode).toBe("local");
    expect(getState().settings.aiTranscription.mode).toBe("api");
    expect(getState().snackbarMessage).toBe("Failed to save AI preferences. Please try again.");
    await settle();
    expect(logMessages(ipc, 5)).toEqual(["Failed to update user preferences: constraint failed"]);
  });

  it("fails with the failure text when the preferences cannot be loaded first", async () => {
    const { ipc } = await loaded({ user_preferences_get: fails("locked") });
    await expect(setters.setIgnoreUpdateDialog(true)).rejects.toBe("locked");
    expect(savedPrefs(ipc)).toEqual([]);
    expect(getState().snackbarMessage).toBe("Failed to save update dialog preference. Please try again.");
  });

  it.each([
    ["translation on without a target", () => setters.setTranslationEnabled(true), { translationEnabled: true, translationTargetLanguage: "en" }, "Failed to save translation setting. Please try again."],
    ["translation target off", () => setters.setTranslationTargetLanguage("off"), { translationTargetLanguage: null }, "Failed to save translation language. Please try again."],
    ["audio dim 1.7", () => setters.setDictationAudioDim(1.7), { dictationAudioDim: 1 }, "Failed to save audio dim preference. Please try again."],
    ["audio dim -0.2", () => setters.setDictationAudioDim(-0.2), { dictationAudioDim: 0 }, "Failed to save audio dim preference. Please try again."],
    ["incognito off", () => setters.setIncognitoModeEnabled(false), { incognitoModeEnabled: false, incognitoModeIncludeInStats: false }, "Failed to save incognito mode preference. Please try again."],
    ["incognito words in stats", () => setters.setIncognitoModeIncludeInStats(true), { incognitoModeIncludeInStats: true }, "Failed to save incognito mode stats preference. Please try again."],
    ["paired receiver null", () => setters.setRemoteTargetDeviceId(null), { remoteTargetDeviceId: null, remoteOutputEnabled: false }, "Failed to save paired receiver selection. Please try again."],
    ["paired receiver d1", () => setters.setRemoteTargetDeviceId("d1"), { remoteTargetDeviceId: "d1", remoteOutputEnabled: true }, "Failed to save paired receiver selection. Please try again."],
    ["microphone blank", () => setters.setPreferredMicrophone("   "), { preferredMicrophone: null }, "Failed to save microphone preference. Please try again."],
    ["microphone", () => setters.setPreferredMicrophone(" USB Mic "), { preferredMicrophone: "USB Mic" }, "Failed to save microphone preference. Please try again."],
    ["device GPU-1", () => setters.setTranscriptionDevice("GPU-1"), { transcriptionDevice: "gpu:1", gpuEnumerationEnabled: true }, "Failed to save AI preferences. Please try again."],
    ["model large-v3-turbo", () => setters.setTranscriptionModelSize("large-v3-turbo"), { transcriptionModelSize: "turbo" }, "Failed to save AI preferences. Please try again."],
    ["model unlisted", () => setters.setTranscriptionModelSize("huge"), { transcriptionModelSize: "tiny" }, "Failed to save AI preferences. Please try again."],
    ["pill visibility", () => setters.setDictationPillVisibility("persistent"), { dictationPillVisibility: "persistent" }, "Failed to save dictation pill visibility preference. Please try again."],
    ["real-time output", () => setters.setRealtimeOutputEnabled(true), { realtimeOutputEnabled: true }, "Failed to save real-time output preference. Please try again."],
    ["multi-device sender", () => setters.setRemoteOutputEnabled(true), { remoteOutputEnabled: true }, "Failed to save multi-device sender preference. Please try again."],
    ["receiver port", () => setters.setRemoteReceiverPort(4711), { remoteReceiverPort: 4711 }, "Failed to save remote receiver port. Please try again."],
    ["receiver auto-start", () => setters.setRemoteReceiverAutoStart(true), { remoteReceiverAutoStart: true }, "Failed to save receiver auto-start preference. Please try again."],
    ["clear got started", () => setters.clearGotStarted(), { gotStartedAt: null }, "Failed to clear got started timestamp. Please try again."],
    ["rewriting key", () => setters.setPostProcessingApiKeyId("k2"), { postProcessingApiKeyId: "k2" }, "Failed to save AI preferences. Please try again."],
    ["assistant key", () => setters.setAgentModeApiKeyId("k3"), { agentModeApiKeyId: "k3" }, "Failed to save AI preferences. Please try again."],
  ])("%s", async (_, call, change, failureText) => {
    const { ipc } = await loaded();
    await call();
    expect(savedPrefs(ipc)[0]).toMatchObject(change);
    ipc.answers.user_preferences_set = fails("no");
    await expect(call()).rejects.toBe("no");
    expect(getState().snackbarMessage).toBe(failureText);
  });

  it("marks got started with the current time", async () => {
    const { ipc } = await loaded();
    const before = Date.now();
    await setters.markGotStarted();
    expect(savedPrefs(ipc)[0].gotStartedAt).toBeGreaterThanOrEqual(before);
  });
});

function stripUnsent(prefs: ReturnType<typeof defaultPreferences>) {
  const { ...rest } = prefs;
  return rest;
}

describe("counters and streak", () => {
  it("restarts the month's words in a new month", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date(2026, 11, 1, 9, 0, 0));
    const { ipc } = await loaded();
    await addWordsToCounters(12);
    expect(savedUsers(ipc)[0]).toMatchObject({ wordsThisMonth: 12, wordsThisMonthMonth: "2026-12", wordsTotal: 112 });
    await addWordsToCounters(0);
    expect(savedUsers(ipc)).toHaveLength(1);
  });

  it.each([
    ["yesterday", "2026-12-14", 4, 5],
    ["two days ago", "2026-12-13", 4, 1],
    ["never", undefined, undefined, 1],
  ])("a streak last recorded %s", async (_, recordedAt, streak, next) => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date(2026, 11, 15, 0, 30, 0));
    const { ipc } = await loaded({ user_get_one: { ...STORED_USER, streak, streakRecordedAt: recordedAt } });
    await recordDictationStreak();
    await recordDictationStreak();
    expect(savedUsers(ipc)).toEqual([expect.objectContaining({ streak: next, streakRecordedAt: "2026-12-15" })]);
  });

  it("two recordings starting together count the day once", async () => {
    const { ipc } = await loaded({ user_get_one: { ...STORED_USER, streak: 1, streakRecordedAt: "2000-01-01" } });
    await Promise.all([recordDictationStreak(), recordDictationStreak()]);
    expect(currentUserOf(getState())?.streak).toBe(1);
    expect(savedUsers(ipc).map((u) => u.streak)).toEqual([1, 1]);
  });
});

describe("migratePreferredMicrophone", () => {
  it("moves the microphone once, and retries next start when the first step fails", async () => {
    const { ipc } = await loaded({ user_get_one: { ...STORED_USER, preferredMicrophone: "Blue Yeti" } });
    ipc.answers.user_preferences_set = fails("busy");
    await expect(migratePreferredMicrophone()).rejects.toBe("busy");
    expect(savedUsers(ipc)).toEqual([]);
    expect(getState().snackbarMessage).toBe("Failed to migrate microphone preference.");

    ipc.answers.user_preferences_set = echoPrefs;
    await migratePreferredMicrophone();
    expect(savedPrefs(ipc).at(-1)).toMatchObject({ preferredMicrophone: "Blue Yeti" });
    expect(savedUsers(ipc)).toEqual([expect.objectContaining({ hasMigratedPreferredMicrophone: true })]);
    await migratePreferredMicrophone();
    expect(savedUsers(ipc)).toHaveLength(1);
  });
});

describe("normal forms", () => {
  it.each([
    ["tiny.en", "tiny"],
    [" BASE ", "base"],
    ["large-v3", "large"],
    ["large_v3_turbo", "turbo"],
    ["large-turbo", "turbo"],
    ["medium.en", "medium"],
    ["", "tiny"],
  ])("model size %j is %s", (size, expected) => expect(normaliseModelSize(size)).toBe(expected));

  it.each([
    ["", "cpu", false, null],
    [" GPU ", "gpu", true, null],
    ["cpu-2", "cpu:2", false, "cpu:2"],
    ["gpu:0", "gpu:0", true, "gpu:0"],
    ["tpu", "cpu", false, null],
  ])("device %j is %s", (device, expected, gpu, index) => {
    expect(normaliseDevice(device)).toBe(expected);
    expect(isGpuDevice(expected)).toBe(gpu);
    expect(explicitDeviceIndex(device)).toBe(index);
  });
});
