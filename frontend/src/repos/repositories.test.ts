import { describe, expect, it } from "vitest";
import {
  getApiKeyRepository,
  getAppTargetRepository,
  getChatMessageRepository,
  getConversationRepository,
  getHotkeyRepository,
  getPairedRemoteDeviceRepository,
  getRemoteReceiverRepository,
  getStorageRepository,
  getTermRepository,
  getTranscriptionRepository,
  getUserPreferencesRepository,
  getUserRepository,
} from ".";
import { fails } from "../test/fakeIpc";
import { freshWindow } from "../test/harness";
import type { User } from "../types/records";

const T0 = 1_700_000_000_000;
const ISO0 = new Date(T0).toISOString();

const storedUser = {
  id: "local-user-id",
  name: "Ann",
  bio: "",
  onboarded: true,
  wordsThisMonth: 4,
  wordsTotal: 9,
  activeToneIds: '["t1","t2"]',
  streak: 2,
};

describe("commands and argument shapes", () => {
  const device = { id: "d1", name: "Desk", platform: "linux", role: "receiver" as const, sharedSecret: "s", pairedAt: ISO0, trusted: true };
  const term = { id: "w1", createdAt: ISO0, sourceValue: "qorda", destinationValue: "Qorda", isReplacement: true };
  const cases: [string, () => Promise<unknown>, string, unknown][] = [
    ["listApiKeys", () => getApiKeyRepository().listApiKeys(), "api_key_list", {}],
    [
      "createApiKey",
      () => getApiKeyRepository().createApiKey({ id: "k1", name: "Groq", provider: "groq", key: "gsk_x" }),
      "api_key_create",
      { apiKey: { id: "k1", name: "Groq", provider: "groq", key: "gsk_x", baseUrl: null, azureRegion: null, includeV1Path: null } },
    ],
    [
      "updateApiKey with a configuration object",
      () => getApiKeyRepository().updateApiKey({ id: "k1", openRouterConfig: { order: ["a"] }, postProcessingModel: "m" }),
      "api_key_update",
      { request: { id: "k1", postProcessingModel: "m", openRouterConfig: '{"order":["a"]}' } },
    ],
    ["updateApiKey with null", () => getApiKeyRepository().updateApiKey({ id: "k1", openRouterConfig: null }), "api_key_update", { request: { id: "k1", openRouterConfig: null } }],
    ["updateApiKey without the field", () => getApiKeyRepository().updateApiKey({ id: "k1", name: "n" }), "api_key_update", { request: { id: "k1", name: "n" } }],
    ["deleteApiKey", () => getApiKeyRepository().deleteApiKey("k1"), "api_key_delete", { id: "k1" }],
    ["listTerms", () => getTermRepository().listTerms(), "term_list", {}],
    [
      "createTerm",
      () => getTermRepository().createTerm(term),
      "term_create",
      { term: { id: "w1", createdAt: T0, createdByUserId: "", sourceValue: "qorda", destinationValue: "Qorda", isReplacement: true, isDeleted: false } },
    ],
    ["deleteTerm", () => getTermRepository().deleteTerm("w1"), "term_delete", { id: "w1" }],
    ["listHotkeys", () => getHotkeyRepository().listHotkeys(), "hotkey_list", {}],
    [
      "saveHotkey",
      () => getHotkeyRepository().saveHotkey({ id: "h1", actionName: "dictate", keys: ["MetaLeft", "Space"] }),
      "hotkey_save",
      { hotkey: { id: "h1", actionName: "dictate", keys: ["MetaLeft", "Space"] } },
    ],
    ["deleteHotkey", () => getHotkeyRepository().deleteHotkey("h1"), "hotkey_delete", { id: "h1" }],
    [
      "upsertAppTarget",
      () => getAppTargetRepository().upsertAppTarget({ id: "firefox", name: "Firefox" }),
      "app_target_upsert",
      { args: { id: "firefox", name: "Firefox", toneId: null, iconPath: null, pasteKeybind: null } },
    ],
    ["deleteAppTarget", () => getAppTargetRepository().deleteAppTarget("firefox"), "app_target_delete", { id: "firefox" }],
    ["listTranscriptions 7.9 / -3", () => getTranscriptionRepository().listTranscriptions({ limit: 7.9, offset: -3 }), "transcription_list", { limit: 7, offset: 0 }],
    ["listTranscriptions defaults", () => getTranscriptionRepository().listTranscriptions(), "transcription_list", { limit: 20, offset: 0 }],
    ["countTranscriptions", () => getTranscriptionRepository().countTranscriptions(), "transcription_count", {}],
    ["deleteTranscription", () => getTranscriptionRepository().deleteTranscription("t1"), "transcription_delete", { id: "t1" }],
    ["loadTranscriptionAudio", () => getTranscriptionRepository().loadTranscriptionAudio("t1"), "transcription_audio_load", { id: "t1" }],
    ["listConversations", () => getConversationRepository().listConversations(), "conversation_list", {}],
    ["deleteConversation", () => getConversationRepository().deleteConversation("c1"), "conversation_delete", { id: "c1" }],
    ["listChatMessages", () => getChatMessageRepository().listChatMessages("c1"), "chat_message_list", { conversationId: "c1" }],
    ["deleteChatMessages", () => getChatMessageRepository().deleteChatMessages(["m1", "m2"]), "chat_message_delete_many", { ids: ["m1", "m2"] }],
    ["listPairedRemoteDevices", () => getPairedRemoteDeviceRepository().listPairedRemoteDevices(), "paired_remote_device_list", {}],
    ["upsertPairedRemoteDevice", () => getPairedRemoteDeviceRepository().upsertPairedRemoteDevice(device), "paired_remote_device_upsert", { args: device }],
    ["deletePairedRemoteDevice", () => getPairedRemoteDeviceRepository().deletePairedRemoteDevice("d1"), "paired_remote_device_delete", { args: { id: "d1" } }],
    ["getRemoteReceiverStatus", () => getRemoteReceiverRepository().getRemoteReceiverStatus(), "remote_receiver_status", {}],
    ["startRemoteReceiver any port", () => getRemoteReceiverRepository().startRemoteReceiver(null), "remote_receiver_start", { args: { port: null } }],
    ["startRemoteReceiver 4711", () => getRemoteReceiverRepository().startRemoteReceiver(4711), "remote_receiver_start", { args: { port: 4711 } }],
    ["uploadData bytes", () => getStorageRepository().uploadData({ path: "icons/a.png", data: new Uint8Array([1, 2, 255]) }), "storage_upload_data", { args: { path: "icons/a.png", data: [1, 2, 255] } }],
    ["uploadData a view into a larger buffer", () => getStorageRepository().uploadData({ path: "b.png", data: new Uint8Array([9, 1, 2, 3]).subarray(1, 3) }), "storage_upload_data", { args: { path: "b.png", data: [1, 2] } }],
    ["uploadData an ArrayBuffer", () => getStorageRepository().uploadData({ path: "c.png", data: new Uint16Array([0x0201]).buffer }), "storage_upload_data", { args: { path: "c.png", data: [1, 2] } }],
    ["uploadData other", () => getStorageRepository().uploadData({ path: "a.json", data: [7] }), "storage_upload_data", { args: { path: "a.json", data: [7] } }],
    ["getDownloadUrl", () => getStorageRepository().getDownloadUrl("icons/a.png"), "storage_get_download_url", { path: "icons/a.png" }],
    ["existsMany", () => getStorageRepository().existsMany(["a", "b"]), "storage_exists_many", { paths: ["a", "b"] }],
    ["getUserPreferences", () => getUserPreferencesRepository().getUserPreferences(), "user_preferences_get", { args: { userId: "local-user-id" } }],
    ["getMyUser", () => getUserRepository().getMyUser(), "user_get_one", {}],
  ];

  it.each(cases)("%s", async (_, call, command, args) => {
    const { ipc } = freshWindow({ answers: { [command]: (a: unknown) => (command.endsWith("_list") ? [] : command.startsWith("api_key_") ? { id: "k1", name: "n", provider: "p", createdAt: T0 } : a ?? null) } });
    ipc.answers.term_create = { ...term, createdAt: T0, createdByUserId: "", isDeleted: false };
    ipc.answers.user_get_one = null;
    ipc.answers.user_preferences_get = null;
    await call();
    expect(ipc.calls.map((c) => [c.command, c.args])).toEqual([[command, args]]);
  });

  it("stopRemoteReceiver stops, then reads the status", async () => {
    const { ipc } = freshWindow({ answers: { remote_receiver_stop: null, remote_receiver_status: { enabled: false } } });
    await expect(getRemoteReceiverRepository().stopRemoteReceiver()).resolves.toEqual({ enabled: false });
    expect(ipc.calls.map((c) => c.command)).toEqual(["remote_receiver_stop", "remote_receiver_status"]);
  });

  it("existsMany of an empty list calls nothing", async () => {
    const { ipc } = freshWindow();
    await expect(getStorageRepository().existsMany([])).resolves.toEqual([]);
    expect(ipc.calls).toEqual([]);
  });

  it("passes a command's failure text through", async () => {
    freshWindow({ answers: { transcription_audio_load: fails("No audio snapshot available for this transcription") } });
    await expect(getTranscriptionRepository().loadTranscriptionAudio("t1")).rejects.toBe("No audio snapshot available for this transcription");
  });
});

describe("the user", () => {
  it("reads empty bio as null, absent chime as true, JSON tone ids as a list", async () => {
    freshWindow({ answers: { user_get_one: storedUser } });
    const user = (await getUserRepository().getMyUser())!;
    expect(user).toMatchObject({
      id: "local-user-id",
      bio: null,
      company: null,
      playInteractionChime: true,
      hasFinishedTutorial: false,
      hasMigratedPreferredMicrophone: false,
      activeToneIds: ["t1", "t2"],
      streak: 2,
      timezone: null,
      onboardedAt: expect.any(String),
    });
    expect("streakRecordedAt" in user).toBe(false);
  });

  it("writes under local-user-id, with bio as empty text and tone ids as JSON text", async () => {
    const user = { ...(await getUserRepositoryRead()), id: "someone-else", hasMigratedPreferredMicrophone: true } as User;
    const { ipc } = freshWindow({ answers: { user_set_one: (a: { user: unknown }) => a.user } });
    const back = await getUserRepository().setMyUser(user);
    const sent = (ipc.callsOf("user_set_one")[0].args as { user: Record<string, unknown> }).user;
    expect(sent).toMatchObject({ id: "local-user-id", bio: "", activeToneIds: '["t1","t2"]', hasMigratedPreferredMicrophone: true, streak: 2, referralSource: null });
    expect(sent).not.toHaveProperty("createdAt");
    expect(sent).not.toHaveProperty("onboardedAt");
    expect(back.hasMigratedPreferredMicrophone).toBe(true);
  });

  it("fails the read when the stored tone ids are not JSON", async () => {
    freshWindow({ answers: { user_get_one: { ...storedUser, activeToneIds: "[broken" } } });
    await expect(getUserRepository().getMyUser()).rejects.toThrow();
  });
});

async function getUserRepositoryRead() {
  freshWindow({ answers: { user_get_one: storedUser } });
  return getUserRepository().getMyUser();
}

describe("the preferences", () => {
  it.each([
    ["local", "none"],
    ["api", "api"],
    ["", null],
    [undefined, null],
  ])("postProcessingMode %j reads as %j", async (stored, read) => {
    freshWindow({ answers: { user_preferences_get: { userId: "local-user-id", postProcessingMode: stored } } });
    expect((await getUserPreferencesRepository().getUserPreferences())!.postProcessingMode).toBe(read);
  });

  it("reads absent flags with their defaults and writes the fixed fields", async () => {
    const { ipc } = freshWindow({
      answers: {
        user_preferences_get: { userId: "local-user-id", dictationPillVisibility: "sometimes", pasteKeybind: "ctrl+v", languageSwitchEnabled: true },
        user_preferences_set: (a: { preferences: unknown }) => a.preferences,
      },
    });
    const prefs = (await getUserPreferencesRepository().getUserPreferences())!;
    expect(prefs).toMatchObject({ dictationPillVisibility: "while_active", dictationAudioDim: 1, translationEnabled: false, remoteTargetDeviceId: null });
    expect(prefs).not.toHaveProperty("pasteKeybind");
    expect(prefs).not.toHaveProperty("languageSwitchEnabled");
    await getUserPreferencesRepository().setUserPreferences({ ...prefs, userId: "x", gpuEnumerationEnabled: true, isEnterprise: false });
    const sent = (ipc.callsOf("user_preferences_set")[0].args as { preferences: Record<string, unknown> }).preferences;
    expect(sent).toMatchObject({
      userId: "local-user-id",
      languageSwitchEnabled: false,
      secondaryDictationLanguage: null,
      activeDictationLanguage: "primary",
      useNewBackend: true,
      dictationAudioDim: 1,
      transcriptionMode: null,
      gpuEnumerationEnabled: true,
      isEnterprise: false,
    });
    expect(sent).not.toHaveProperty("pasteKeybind");
    expect(sent).not.toHaveProperty("additionalDictationLanguages");
    // All 37 fields of the stored record but the two this side never writes.
    expect(Object.keys(sent)).toHaveLength(35);
  });
});

describe("other records", () => {
  it("converts times and JSON fields of keys, transcriptions and chat messages", async () => {
    const { ipc } = freshWindow({
      answers: {
        api_key_list: [
          { id: "k1", name: "a", provider: "openrouter", createdAt: T0, openRouterConfig: '{"sort":"price"}' },
          { id: "k2", name: "b", provider: "groq", createdAt: T0, openRouterConfig: "{bad" },
        ],
        transcription_list: [{ id: "t1", transcript: "hi", timestamp: T0, warnings: ["w"], audio: { filePath: "/a.wav", durationMs: 5 }, modelSize: null }],
        transcription_create: (a: { transcription: unknown }) => a.transcription,
        chat_message_create: (a: { message: unknown }) => a.message,
      },
    });
    const keys = await getApiKeyRepository().listApiKeys();
    expect(keys.map((k) => [k.createdAt, k.openRouterConfig, k.keyFull])).toEqual([
      [ISO0, { sort: "price" }, null],
      [ISO0, null, null],
    ]);
    const [t] = await getTranscriptionRepository().listTranscriptions();
    expect(t).toEqual({ id: "t1", transcript: "hi", createdAt: ISO0, createdByUserId: "local-user-id", isDeleted: false, warnings: ["w"], audio: { filePath: "/a.wav", durationMs: 5 } });
    await getTranscriptionRepository().createTranscription(t);
    const sent = (ipc.callsOf("transcription_create")[0].args as { transcription: Record<string, unknown> }).transcription;
    expect(sent).toMatchObject({ id: "t1", timestamp: T0, audio: { filePath: "/a.wav", durationMs: 5 }, warnings: ["w"], modelSize: null });
    expect(sent).not.toHaveProperty("createdByUserId");
    expect(sent).not.toHaveProperty("isDeleted");
    const m = await getChatMessageRepository().createChatMessage({ id: "m1", conversationId: "c1", role: "user", content: "x", createdAt: ISO0, metadata: { a: 1 } });
    expect((ipc.callsOf("chat_message_create")[0].args as { message: unknown }).message).toEqual({ id: "m1", conversationId: "c1", role: "user", content: "x", createdAt: T0, metadata: '{"a":1}' });
    expect(m.metadata).toEqual({ a: 1 });
  });
});
