import { describe, expect, it } from "vitest";
import { getState } from "../../state/store";
import { fails } from "../../test/fakeIpc";
import { freshWindow, logMessages, settle } from "../../test/harness";
import { putTones } from "../../state/tones";
import { LOCAL_USER_ID } from "../../state/clientState";
import { arrangeState } from "../../state/testing";
import type { ToneRecord, User } from "../../types/records";
import { defaultPreferences } from "../user/userActions";
import {
  getActiveToneIds,
  getDictationToneId,
  getSelectedToneId,
  getStylingMode,
  getVisibleToneIds,
  resolveTone,
} from "./selectors";
import { loadTones, removeTone, saveTone, setDefaultTone, switchToneBackward, switchToneForward } from "./toneActions";
import { getToneRepository, systemTones } from "./toneRepository";

const storedTone = (id: string, sortOrder: number, createdAt = 1000) => ({ id, name: id.toUpperCase(), promptTemplate: `be ${id}`, createdAt, sortOrder });

function withUser(user: Partial<User>, prefs: { activeToneId?: string | null } = {}) {
  arrangeState((state) => {
    state.userById[LOCAL_USER_ID] = { id: LOCAL_USER_ID, name: "Ann", activeToneIds: null, selectedToneId: null, stylingMode: null, ...user } as User;
    state.userPrefs = { ...defaultPreferences(), activeToneId: prefs.activeToneId ?? null };
  });
}

const userAnswers = {
  user_get_one: () => getState().userById[LOCAL_USER_ID],
  user_set_one: (a: { user: unknown }) => a.user,
  user_preferences_set: (a: { preferences: unknown }) => a.preferences,
};

describe("tone repository", () => {
  it("merges stored tones after the system tones of the same sort order", async () => {
    freshWindow({ answers: { tone_list: [storedTone("mine", 0), storedTone("later", 10, 5)] } });
    const tones = await getToneRepository().listTones();
    expect(tones.map((t) => t.id)).toEqual([
      "default", "light", "mine", "verbatim", "casual", "email", "chat", "business", "formal", "punny", "commit", "disabled", "note", "ai-prompt", "issue", "terse", "later",
    ]);
    expect(tones.find((t) => t.id === "mine")).toEqual({ ...storedTone("mine", 0), isSystem: false });
    expect(tones.find((t) => t.id === "verbatim")).toMatchObject({ name: "Verbatim", isSystem: true, createdAt: 0, shouldDisablePostProcessing: true });
  });

  it("falls back to the system tones when the stored ones cannot be read", async () => {
    const { ipc } = freshWindow({ answers: { tone_list: fails("database is locked") } });
    const tones = await getToneRepository().listTones();
    expect(tones).toHaveLength(15);
    await settle();
    expect(logMessages(ipc)).toContain("Failed to load user-defined styles, falling back to built-in styles: database is locked");
  });

  it("refuses to change or delete a system tone before any command is sent, and sends exactly five fields", async () => {
    const { ipc } = freshWindow({ answers: { tone_upsert: { __echo: "tone" }, tone_delete: null } });
    const system = systemTones()[0];
    await expect(getToneRepository().upsertTone(system)).rejects.toThrow("System tones cannot be modified.");
    await expect(getToneRepository().deleteTone("email")).rejects.toThrow("System tones cannot be deleted.");
    expect(ipc.callsOf("tone_upsert")).toHaveLength(0);
    expect(ipc.callsOf("tone_delete")).toHaveLength(0);
    const mine: ToneRecord = { ...storedTone("mine", 3), isSystem: false, description: "x" } as ToneRecord;
    await getToneRepository().upsertTone(mine);
    expect(ipc.callsOf("tone_upsert")[0].args).toEqual({ tone: storedTone("mine", 3) });
  });

  it("keeps the older tones' texts framed by line feeds and eight spaces", () => {
    const light = systemTones().find((t) => t.id === "light")!;
    expect(light.promptTemplate.startsWith("\nMake only surgical corrections")).toBe(true);
    expect(light.promptTemplate.endsWith("clarity and correctness.\n        ")).toBe(true);
    expect(light.promptTemplate.split("\n")).toHaveLength(5);
    expect(systemTones().find((t) => t.id === "disabled")!.promptTemplate).toBe("Do not apply any post-processing to the transcription.");
    expect(systemTones().find((t) => t.id === "default")!.promptTemplate.split("\n")).toHaveLength(6);
  });
});

describe("tone selectors", () => {
  it("ignores ids that name no tone", () => {
    freshWindow();
    putTones(systemTones());
    withUser({ activeToneIds: ["gone", "email"], selectedToneId: "gone" });
    expect(getActiveToneIds(getState())).toEqual(["email"]);
    expect(getSelectedToneId(getState())).toBe("email");
    withUser({ activeToneIds: ["gone"] });
    expect(getActiveToneIds(getState())).toEqual(["default"]);
    expect(resolveTone(getState(), "gone")).toBe(resolveTone(getState(), "default"));
  });

  it("fails to resolve a tone when even the default is missing", () => {
    freshWindow();
    expect(() => resolveTone(getState(), null)).toThrow("Default tone not found in state");
  });

  it.each([
    // styling, policy, app tone, marked default, expected
    ["app", null, "email", null, "email"],
    ["app", null, null, "chat", "chat"],
    ["app", null, "gone", "chat", "chat"],
    ["app", null, null, "gone", null],
    ["app", null, null, null, null],
    ["manual", null, "email", "chat", "formal"],
    [null, "manual", "email", null, "formal"],
    ["manual", "app", "email", null, "email"],
    ["manual", "any", "email", null, "formal"],
  ] as const)("styling %s under policy %s, app tone %s, default %s → %s", (styling, policy, appTone, marked, expected) => {
    freshWindow();
    putTones(systemTones());
    withUser({ stylingMode: styling, activeToneIds: ["formal"], selectedToneId: "formal" }, { activeToneId: marked });
    if (policy) arrangeState((s) => void (s.enterpriseConfig = { stylingMode: policy } as never));
    expect(getDictationToneId(getState(), appTone)).toBe(expected);
    expect(getStylingMode(getState())).toBe(policy && policy !== "any" ? policy : (styling ?? "app"));
  });

  it("lists current tones and older ones only while in use, the user's own first and newest first", () => {
    freshWindow();
    putTones([...systemTones(), { ...storedTone("old-mine", 20, 5), isSystem: false }, { ...storedTone("new-mine", 21, 9), isSystem: false }]);
    withUser({ activeToneIds: ["casual"] }, { activeToneId: "punny" });
    arrangeState((s) => void (s.appTargetById.code = { id: "code", name: "Code", toneId: "disabled" }));
    expect(getVisibleToneIds(getState())).toEqual([
      "new-mine", "old-mine", "default", "verbatim", "email", "chat", "formal", "commit", "note", "ai-prompt", "issue", "terse", "casual", "punny", "disabled",
    ]);
  });
});

describe("tone actions", () => {
  it("loads tones into the store without removing any", async () => {
    freshWindow({ answers: { tone_list: [storedTone("mine", 3)] } });
    putTones([{ ...storedTone("kept", 1), isSystem: false }]);
    await loadTones();
    expect(Object.keys(getState().toneById)).toContain("kept");
    expect(getState().toneById.mine.name).toBe("MINE");
  });

  it("steps forward and back through the active tones and flashes the pill's tooltip", async () => {
    const { ipc } = freshWindow({ answers: userAnswers });
    putTones(systemTones());
    withUser({ stylingMode: "manual", activeToneIds: ["default", "email", "verbatim"], selectedToneId: "verbatim" });
    await switchToneForward();
    expect(getSelectedToneId(getState())).toBe("default");
    withUser({ stylingMode: "manual", activeToneIds: ["default", "email", "verbatim"], selectedToneId: "verbatim" });
    await switchToneBackward();
    expect(getSelectedToneId(getState())).toBe("email");
    const flashes = ipc.callsOf("plugin:event|emit_to").map((c) => c.args as { target: { label: string }; event: string; payload: unknown });
    expect(flashes.filter((f) => f.event === "flash_pill_tooltip")).toEqual([
      { target: { kind: "AnyLabel", label: "pill-overlay" }, event: "flash_pill_tooltip", payload: { duration: 2000 } },
      { target: { kind: "AnyLabel", label: "pill-overlay" }, event: "flash_pill_tooltip", payload: { duration: 2000 } },
    ]);
  });

  it("with a single active tone only says so on the toast overlay", async () => {
    const { ipc } = freshWindow({ answers: userAnswers });
    putTones(systemTones());
    withUser({ activeToneIds: [] });
    await switchToneForward();
    const toast = ipc.callsOf("plugin:event|emit_to").map((c) => c.args as { event: string; target: { label: string }; payload: { toast: Record<string, unknown> } })[0];
    expect(toast.event).toBe("toast");
    expect(toast.target.label).toBe("toast-overlay");
    expect(toast.payload.toast).toMatchObject({ title: "Tone not changed", message: '"Polished" is your only active tone. Add more tones from the Tone page.', toastType: "info" });
    expect(ipc.callsOf("user_set_one")).toHaveLength(0);
  });

  it("deleting the default tone clears it and saves the preferences", async () => {
    const { ipc } = freshWindow({ answers: { ...userAnswers, tone_delete: null } });
    putTones([{ ...storedTone("mine", 3), isSystem: false }]);
    withUser({}, { activeToneId: "mine" });
    arrangeState((s) => void (s.tones.selectedToneId = "mine"));
    await removeTone("mine");
    expect(getState().toneById.mine).toBeUndefined();
    expect(getState().tones.selectedToneId).toBeNull();
    expect((ipc.callsOf("user_preferences_set")[0].args as { preferences: { activeToneId: unknown } }).preferences.activeToneId).toBeNull();
    expect(getState().snackbarMessage).toBe("Tone deleted successfully");
  });

  it("a failed delete shows the error's message and passes it on", async () => {
    freshWindow({ answers: { tone_delete: fails("disk full") } });
    await expect(removeTone("mine")).rejects.toBe("disk full");
    expect(getState().snackbarMessage).toBe("disk full");
    expect(getState().snackbarMode).toBe("error");
  });

  it("saving a tone stores it, selects it on the tones page and makes it the active selection", async () => {
    const { ipc } = freshWindow({ answers: { ...userAnswers, tone_upsert: { __echo: "tone" } } });
    putTones(systemTones());
    withUser({ activeToneIds: ["default"] });
    await saveTone({ ...storedTone("mine", 16), isSystem: false });
    expect(getState().toneById.mine).toMatchObject({ name: "MINE", isSystem: false });
    expect(getState().tones).toMatchObject({ selectedToneId: "mine", isCreating: false });
    // The back end's form: the active list as JSON text.
    const saved = (ipc.callsOf("user_set_one").at(-1)!.args as { user: { activeToneIds: string; selectedToneId: string } }).user;
    expect(JSON.parse(saved.activeToneIds)[0]).toBe("mine");
    expect(saved.selectedToneId).toBe("mine");
    expect(getState().snackbarMessage).toBe("Tone saved successfully");
  });

  it("marking the default needs preferences", async () => {
    const { ipc } = freshWindow({ answers: userAnswers });
    await expect(setDefaultTone("email")).rejects.toThrow("User preferences not found");
    expect(getState().snackbarMessage).toBe("User preferences not found");
    withUser({});
    await setDefaultTone("email");
    expect((ipc.callsOf("user_preferences_set")[0].args as { preferences: { activeToneId: string } }).preferences.activeToneId).toBe("email");
    expect(getState().snackbarMessage).toBe("Default tone set");
  });
});
