import { act, fireEvent, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setSettingsDialogOpen, type SettingsDialog } from "../../state/settings";
import { getState } from "../../state/store";
import { arrangeState } from "../../state/testing";
import { deferred, fails } from "../../test/fakeIpc";
import { logMessages, settle } from "../../test/harness";
import { pageReload } from "./ClearLocalDataDialog";
import { EXPORTED } from "./DiagnosticsDialog";
import { initialsOf } from "./HeaderBar";
import { click, openSettings } from "./testSupport";

beforeEach(() => void vi.spyOn(console, "error").mockImplementation(() => undefined));
afterEach(() => vi.restoreAllMocks());
// Each case draws the whole main window in jsdom, which takes seconds on a busy machine.
vi.setConfig({ testTimeout: 30_000 });

const PREFS = {
  userId: "local-user-id",
  transcriptionMode: "local",
  transcriptionModelSize: "tiny",
  transcriptionDevice: "cpu",
  postProcessingMode: "none",
  incognitoModeEnabled: true,
  incognitoModeIncludeInStats: true,
  ignoreUpdateDialog: false,
  dictationPillVisibility: "while_active",
  dictationAudioDim: 1,
};

const openDialog = (flag: SettingsDialog) => act(() => setSettingsDialogOpen(flag, true));
const dialog = (testId: string) => within(screen.getByTestId(testId));
const storedPrefs = (ipc: { callsOf(c: string): { args: unknown }[] }) =>
  ipc.callsOf("user_preferences_set").map((c) => (c.args as { preferences: Record<string, unknown> }).preferences);
const storedUsers = (ipc: { callsOf(c: string): { args: unknown }[] }) =>
  ipc.callsOf("user_set_one").map((c) => (c.args as { user: Record<string, unknown> }).user);

async function pressKey(element: HTMLElement, key: string) {
  await act(async () => {
    fireEvent.keyDown(element, { key });
    await settle(20);
  });
}

async function chooseOption(select: HTMLElement, option: string) {
  fireEvent.mouseDown(within(select).getByRole("combobox"));
  await act(() => settle());
  await click(screen.getByRole("option", { name: option }));
}

describe("a failed store of each immediate-save control", () => {
  // Each control, how it is moved, and the snackbar of its setter; the control shows the stored value again.
  it.each([
    ["interaction chime", "audioDialogOpen", "user_set_one", "Failed to save interaction chime preference. Please try again.", () => click(screen.getByRole("switch", { name: "Interaction chime" }))],
    [
      "dim level",
      "audioDialogOpen",
      "user_preferences_set",
      "Failed to save audio dim preference. Please try again.",
      () => pressKey(screen.getByRole("slider", { name: "Dictation audio dim level" }), "ArrowLeft"),
    ],
    ["incognito mode", "moreSettingsDialogOpen", "user_preferences_set", "Failed to save incognito mode preference. Please try again.", () => click(screen.getByRole("switch", { name: "Incognito mode" }))],
    [
      "include incognito in stats",
      "moreSettingsDialogOpen",
      "user_preferences_set",
      "Failed to save incognito mode stats preference. Please try again.",
      () => click(screen.getByRole("switch", { name: "Include incognito in stats" })),
    ],
    [
      "automatically show updates",
      "moreSettingsDialogOpen",
      "user_preferences_set",
      "Failed to save update dialog preference. Please try again.",
      () => click(screen.getByRole("switch", { name: "Automatically show updates" })),
    ],
    [
      "dictation pill visibility",
      "moreSettingsDialogOpen",
      "user_preferences_set",
      "Failed to save dictation pill visibility preference. Please try again.",
      () => chooseOption(screen.getByTestId("pill-visibility-select").parentElement!, "Hidden"),
    ],
    ["tone mode", "moreSettingsDialogOpen", "user_set_one", "Failed to save styling mode preference. Please try again.", () => chooseOption(screen.getByTestId("tone-mode-select").parentElement!, "Manual")],
  ] as const)("%s shows its snackbar", async (_control, flag, command, text, act_) => {
    const { ipc } = await openSettings({ user_preferences_get: PREFS });
    await openDialog(flag);
    const before = structuredClone({ prefs: getState().userPrefs, user: getState().userById["local-user-id"] });
    ipc.answers[command] = fails("database is locked");
    await act_();
    await act(() => settle(20));
    expect(getState().snackbarMessage).toBe(text);
    expect(getState().snackbarMode).toBe("error");
    // Nothing the user had is lost: the store keeps what was stored before.
    expect(getState().userPrefs).toEqual(before.prefs);
    expect(getState().userById["local-user-id"]).toMatchObject({ playInteractionChime: before.user.playInteractionChime, stylingMode: before.user.stylingMode });
  });
});

describe("audio dialog", () => {
  it("stores the chime and the dim level, clamped and shown as a percentage", async () => {
    const { ipc } = await openSettings({ user_preferences_get: { ...PREFS, dictationAudioDim: 0.5 } });
    await openDialog("audioDialogOpen");
    expect(screen.getByTestId("dim-level").textContent).toBe("50%");
    await click(screen.getByRole("switch", { name: "Interaction chime" }));
    expect(storedUsers(ipc).at(-1)).toMatchObject({ playInteractionChime: false });
    await pressKey(screen.getByRole("slider", { name: "Dictation audio dim level" }), "ArrowRight");
    expect(storedPrefs(ipc).at(-1)).toMatchObject({ dictationAudioDim: 0.55 });
    expect(screen.getByTestId("dim-level").textContent).toBe("55%");
    await pressKey(screen.getByRole("slider", { name: "Dictation audio dim level" }), "End");
    expect(storedPrefs(ipc).at(-1)).toMatchObject({ dictationAudioDim: 1 });
    await click(dialog("audio-dialog").getByRole("button", { name: "Close" }));
    expect(getState().settings.audioDialogOpen).toBe(false);
  });
});

describe("more settings dialog", () => {
  it("turning incognito off also stores it out of the stats, and hides that row", async () => {
    const { ipc } = await openSettings({ user_preferences_get: PREFS });
    await openDialog("moreSettingsDialogOpen");
    expect(screen.getByRole("switch", { name: "Include incognito in stats" })).toBeTruthy();
    await click(screen.getByRole("switch", { name: "Incognito mode" }));
    expect(storedPrefs(ipc).at(-1)).toMatchObject({ incognitoModeEnabled: false, incognitoModeIncludeInStats: false });
    expect(screen.queryByRole("switch", { name: "Include incognito in stats" })).toBeNull();
  });

  it("shows the inverse of ignoring the update window, reads an unknown pill value as while active, and hides tone mode under a fixed policy", async () => {
    const { ipc } = await openSettings({ user_preferences_get: { ...PREFS, ignoreUpdateDialog: true, dictationPillVisibility: "sometimes" } });
    await openDialog("moreSettingsDialogOpen");
    const updates = screen.getByRole("switch", { name: "Automatically show updates" }) as HTMLInputElement;
    expect(updates.checked).toBe(false);
    expect(within(screen.getByTestId("pill-visibility-select").parentElement!).getByRole("combobox").textContent).toBe("While active");
    await click(updates);
    expect(storedPrefs(ipc).at(-1)).toMatchObject({ ignoreUpdateDialog: false });
    await chooseOption(screen.getByTestId("tone-mode-select").parentElement!, "Manual");
    expect(storedUsers(ipc).at(-1)).toMatchObject({ stylingMode: "manual" });
    act(() =>
      arrangeState((s) => {
        s.enterpriseConfig = {
          allowPostProcessing: true,
          allowChangePostProcessing: true,
          allowChangeTranscriptionMethod: true,
          assistantModeEnabled: false,
          powerModeEnabled: false,
          allowMultiDeviceMode: true,
          allowEmailSignIn: true,
          allowDevTools: true,
          stylingMode: "app",
        };
      }),
    );
    expect(screen.queryByTestId("tone-mode-select")).toBeNull();
  });
});

describe("app paste bindings dialog", () => {
  const TARGETS = [
    { id: "kitty", name: "kitty", toneId: "t1", iconPath: null, pasteKeybind: "ctrl+shift+v", createdAt: "2026-01-01T00:00:00Z" },
    { id: "firefox", name: "Firefox", toneId: null, iconPath: null, pasteKeybind: null, createdAt: "2026-01-01T00:00:00Z" },
  ];

  it("says so when no application is registered", async () => {
    await openSettings();
    await openDialog("appKeybindingsDialogOpen");
    expect(screen.getByTestId("no-app-targets").textContent).toBe("No apps registered yet. Start dictating in an app and it will appear here.");
  });

  it("lists the targets by name; Default stores no keybind, Terminal stores ctrl+shift+v, keeping the other fields", async () => {
    const { ipc } = await openSettings({ app_target_list: TARGETS, app_target_upsert: (a: { args: unknown }) => a.args });
    await openDialog("appKeybindingsDialogOpen");
    await act(() => settle(10));
    const rows = screen.getAllByTestId(/^paste-target-/).map((r) => r.textContent);
    expect(rows[0]).toContain("Firefox");
    expect(rows[1]).toContain("kitty");
    const kitty = screen.getByTestId("paste-select-kitty").parentElement!;
    expect(within(kitty).getByRole("combobox").textContent).toBe("Terminal (Ctrl+Shift+V)");
    await chooseOption(kitty, "Default (Ctrl+V)");
    expect(ipc.callsOf("app_target_upsert").at(-1)!.args).toEqual({ args: { id: "kitty", name: "kitty", toneId: "t1", iconPath: null, pasteKeybind: null } });
    expect(getState().appTargetById.kitty.pasteKeybind).toBeNull();
    expect(within(kitty).getByRole("combobox").textContent).toBe("Default (Ctrl+V)");
    await chooseOption(screen.getByTestId("paste-select-firefox").parentElement!, "Terminal (Ctrl+Shift+V)");
    expect(ipc.callsOf("app_target_upsert").at(-1)!.args).toMatchObject({ args: { id: "firefox", pasteKeybind: "ctrl+shift+v" } });
  });

  it("keeps the stored keybind when the store fails, and shows the error's message", async () => {
    const { ipc } = await openSettings({ app_target_list: TARGETS, app_target_upsert: fails("disk I/O error") });
    await openDialog("appKeybindingsDialogOpen");
    await act(() => settle(10));
    const kitty = screen.getByTestId("paste-select-kitty").parentElement!;
    await chooseOption(kitty, "Default (Ctrl+V)");
    await act(() => settle(10));
    expect(getState().snackbarMessage).toBe("disk I/O error");
    expect(getState().appTargetById.kitty.pasteKeybind).toBe("ctrl+shift+v");
    expect(within(kitty).getByRole("combobox").textContent).toBe("Terminal (Ctrl+Shift+V)");
    expect(logMessages(ipc).some((m) => m.startsWith("Failed to update app target paste keybind"))).toBe(true);
  });
});

describe("profile dialog", () => {
  it("opens from the header's menu with the stored name, saves the trimmed name and closes", async () => {
    const { ipc } = await openSettings();
    await click(screen.getByTestId("profile-button"));
    await click(screen.getByRole("menuitem", { name: "My profile" }));
    expect(getState().settings.profileDialogOpen).toBe(true);
    const field = screen.getByLabelText("Username") as HTMLInputElement;
    expect(field.value).toBe("Ann Lee");
    const save = () => dialog("profile-dialog").getByRole("button", { name: "Save" }) as HTMLButtonElement;
    expect(save().disabled).toBe(true);
    fireEvent.change(field, { target: { value: "  Ann Lee  " } });
    expect(save().disabled).toBe(true);
    fireEvent.change(field, { target: { value: "   " } });
    expect(save().disabled).toBe(true);
    fireEvent.change(field, { target: { value: "  Ann Marie Lee " } });
    await click(save());
    expect(storedUsers(ipc).at(-1)).toMatchObject({ name: "Ann Marie Lee" });
    expect(getState().settings.profileDialogOpen).toBe(false);
    expect(screen.getByTestId("profile-button").textContent).toContain("AL");
  });

  it("stays open with the typed name when the save fails, and starts from the stored name when opened again", async () => {
    const { ipc } = await openSettings();
    await openDialog("profileDialogOpen");
    ipc.answers.user_set_one = fails("database is locked");
    fireEvent.change(screen.getByLabelText("Username"), { target: { value: "Bob" } });
    await click(dialog("profile-dialog").getByRole("button", { name: "Save" }));
    expect(getState().settings.profileDialogOpen).toBe(true);
    expect(getState().snackbarMessage).toBe("Failed to save username. Please try again.");
    expect((screen.getByLabelText("Username") as HTMLInputElement).value).toBe("Bob");
    expect(getState().userById["local-user-id"].name).toBe("Ann Lee");
    expect(logMessages(ipc).some((m) => m.startsWith("Failed to save username"))).toBe(true);
    await click(dialog("profile-dialog").getByRole("button", { name: "Cancel" }));
    await act(() => settle(300));
    await openDialog("profileDialogOpen");
    expect((screen.getByLabelText("Username") as HTMLInputElement).value).toBe("Ann Lee");
  });
});

describe("header bar", () => {
  it.each([
    ["Ann Lee", "AL"],
    ["  ann marie lee ", "AL"],
    ["Zoë", "Z"],
    ["", ""],
  ])("initials of %j are %j", (name, initials) => {
    expect(initialsOf(name)).toBe(initials);
  });

  it("shows the sender chip while sending to a paired receiver, and the receiver chip while listening", async () => {
    await openSettings();
    expect(screen.queryByTestId("header-status")).toBeNull();
    act(() =>
      arrangeState((s) => {
        s.userPrefs = { ...s.userPrefs!, remoteOutputEnabled: true, remoteTargetDeviceId: "d1" };
        s.pairedRemoteDeviceById.d1 = { id: "d1", name: "Desk", platform: "linux", role: "receiver", sharedSecret: "x", pairedAt: "2026-01-01", trusted: true };
        s.remoteReceiverStatus = { enabled: true } as never;
      }),
    );
    expect(screen.getByTestId("chip-sender").textContent).toBe("Sender");
    expect(screen.getByTestId("chip-receiver").textContent).toBe("Receiver");
  });
});

describe("clear local data dialog", () => {
  const button = () => dialog("clear-local-data-dialog").getByRole("button", { name: "Clear local data" }) as HTMLButtonElement;
  const type = (text: string) => fireEvent.change(screen.getByTestId("clear-phrase"), { target: { value: text } });

  it.each([
    [" Clear ", true],
    ["CLEAR", true],
    ["clear it", false],
    ["", false],
  ])("the phrase %j enables the button: %s", async (text, enabled) => {
    await openSettings();
    await openDialog("clearLocalDataDialogOpen");
    type(text);
    expect(button().disabled).toBe(!enabled);
  });

  it("says what stays, clears through the back end while showing Clearing..., then closes and reloads the page", async () => {
    const reload = vi.spyOn(pageReload, "run").mockImplementation(() => undefined);
    const { ipc } = await openSettings();
    const answer = deferred();
    ipc.answers.clear_local_data = () => answer.promise;
    await openDialog("clearLocalDataDialogOpen");
    expect(screen.getByTestId("clear-local-data-dialog").textContent).toContain("recordings, tones, application targets and paired devices");
    type("clear");
    await click(button());
    expect(dialog("clear-local-data-dialog").getByRole("button", { name: "Clearing..." })).toBeTruthy();
    expect((screen.getByTestId("clear-phrase") as HTMLInputElement).disabled).toBe(true);
    expect((dialog("clear-local-data-dialog").getByRole("button", { name: "Cancel" }) as HTMLButtonElement).disabled).toBe(true);
    await act(async () => {
      answer.resolve(null);
      await settle(10);
    });
    expect(ipc.callsOf("clear_local_data")).toHaveLength(1);
    expect(getState().settings.clearLocalDataDialogOpen).toBe(false);
    expect(reload).toHaveBeenCalledTimes(1);
  });

  it("keeps the dialog open with the error on a failure and reloads nothing; cancel resets it", async () => {
    const reload = vi.spyOn(pageReload, "run").mockImplementation(() => undefined);
    const { ipc } = await openSettings({ clear_local_data: fails("database is locked") });
    await openDialog("clearLocalDataDialogOpen");
    type("clear");
    await click(button());
    expect(screen.getByTestId("clear-failure").textContent).toBe("database is locked");
    expect(getState().settings.clearLocalDataDialogOpen).toBe(true);
    expect(reload).not.toHaveBeenCalled();
    expect(logMessages(ipc).some((m) => m.startsWith("Failed to clear local data"))).toBe(true);
    await click(dialog("clear-local-data-dialog").getByRole("button", { name: "Cancel" }));
    await act(() => settle(300));
    await openDialog("clearLocalDataDialogOpen");
    expect((screen.getByTestId("clear-phrase") as HTMLInputElement).value).toBe("");
    expect(screen.queryByTestId("clear-failure")).toBeNull();
  });
});

describe("diagnostics dialog", () => {
  const exportButton = () => dialog("diagnostics-dialog").getByRole("button", { name: "Export" }) as HTMLButtonElement;

  it("shows the configuration and exports the report; a cancelled save says nothing", async () => {
    const { ipc } = await openSettings({ user_preferences_get: PREFS, export_diagnostics: true, "plugin:app|version": "0.3.1" });
    await openDialog("diagnosticsDialogOpen");
    expect(screen.getByTestId("diag-version").textContent).toBe("0.3.1");
    expect(screen.getByTestId("diag-stt").textContent).toBe("local · tiny");
    expect(screen.getByTestId("diag-device").textContent).toBe("cpu");
    expect(screen.getByTestId("diag-microphone").textContent).toBe("System default");
    expect(screen.getByTestId("diag-translation").textContent).toBe("Off");
    await click(exportButton());
    const text = (ipc.callsOf("export_diagnostics")[0].args as { diagnosticsInfo: string }).diagnosticsInfo;
    expect(text.split("\n").slice(0, 3)).toEqual(["=== Rarova Diagnostics ===", expect.stringMatching(/^Generated: \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/), "App version: 0.3.1"]);
    expect(getState().snackbarMessage).toBe(EXPORTED);
    act(() => arrangeState((s) => void (s.snackbarMessage = null as never)));
    ipc.answers.export_diagnostics = false;
    await click(exportButton());
    expect(getState().snackbarMessage).toBeNull();
  });

  it("shows a failed export with the error's text and enables the button again", async () => {
    await openSettings({ export_diagnostics: fails("Failed to write diagnostics archive: read-only file system") });
    await openDialog("diagnosticsDialogOpen");
    await click(exportButton());
    expect(getState().snackbarMessage).toBe("Failed to write diagnostics archive: read-only file system");
    expect(getState().snackbarMode).toBe("error");
    expect(exportButton().disabled).toBe(false);
  });

  it("shows ... until the version is read, and reveals the log folder from Open logs", async () => {
    const { ipc } = await openSettings({
      "plugin:app|version": fails("no version"),
      "plugin:path|resolve_directory": "/home/u/.local/share/com.qorda.desktop/logs",
      "plugin:opener|reveal_item_in_dir": null,
    });
    await openDialog("diagnosticsDialogOpen");
    expect(screen.getByTestId("diag-version").textContent).toBe("...");
    await click(dialog("diagnostics-dialog").getByRole("button", { name: "Open logs" }));
    expect(ipc.callsOf("plugin:path|resolve_directory")[0].args).toEqual({ directory: 17 });
    expect(ipc.callsOf("plugin:opener|reveal_item_in_dir")[0].args).toEqual({ paths: ["/home/u/.local/share/com.qorda.desktop/logs"] });
  });
});

describe("about dialog", () => {
  it("shows the version, opens the logs and the source code", async () => {
    const { ipc } = await openSettings({
      "plugin:app|version": "0.3.1",
      "plugin:path|resolve_directory": "/logs",
      "plugin:opener|reveal_item_in_dir": fails("Failed to reveal /logs: no such file or directory"),
    });
    await click(screen.getByTestId("row-about"));
    await act(() => settle(10));
    expect(screen.getByTestId("about-version").textContent).toBe("v0.3.1");
    await click(dialog("about-dialog").getByRole("button", { name: "Open logs" }));
    expect(logMessages(ipc).some((m) => m.startsWith("Could not open the log folder:"))).toBe(true);
    await click(dialog("about-dialog").getByRole("button", { name: "Source code" }));
    expect(ipc.callsOf("plugin:opener|open_url")).toHaveLength(1);
  });

  it.each([
    ["no update", null, true],
    ["a failed check", fails("connection refused"), false],
  ])("shows Up to date only after a check that found %s", async (_case, answer, shown) => {
    const { ipc } = await openSettings({ "plugin:updater|check": answer });
    await click(screen.getByTestId("row-about"));
    // The main window's own periodic check ran at start.
    const before = ipc.callsOf("plugin:updater|check").length;
    await click(dialog("about-dialog").getByRole("button", { name: "Check for updates" }));
    await act(() => settle(20));
    expect(ipc.callsOf("plugin:updater|check")).toHaveLength(before + 1);
    expect(screen.queryByTestId("up-to-date") !== null).toBe(shown);
  });
});

describe("assistant mode dialog", () => {
  it("stores the provider choice, and turns power mode on only through its warning", async () => {
    const { ipc } = await openSettings();
    await openDialog("agentModeDialogOpen");
    expect(screen.getByTestId("assistant-disabled-text").textContent).toBe("Assistant mode is disabled.");
    expect(screen.getByTestId("hotkey-row-agent-dictate").textContent).toContain("Assistant hotkey");
    await click(screen.getByTestId("assistant-provider-api"));
    expect(storedPrefs(ipc).at(-1)).toMatchObject({ agentMode: "api" });
    expect(screen.queryByTestId("assistant-disabled-text")).toBeNull();

    await click(screen.getByRole("switch", { name: "Assistant mode" }));
    expect(getState().local.assistantModeEnabled).toBe(true);
    await click(screen.getByRole("switch", { name: "Power mode" }));
    expect(getState().local.powerModeEnabled).toBe(false);
    await click(within(screen.getByTestId("power-mode-confirmation")).getByRole("button", { name: "Cancel" }));
    expect(getState().local.powerModeEnabled).toBe(false);
    await act(() => settle(300));
    await click(screen.getByRole("switch", { name: "Power mode" }));
    await click(within(screen.getByTestId("power-mode-confirmation")).getByRole("button", { name: "I understand, enable power mode" }));
    expect(getState().local.powerModeEnabled).toBe(true);
    await act(() => settle(300));
    await click(screen.getByRole("switch", { name: "Power mode" }));
    expect(getState().local.powerModeEnabled).toBe(false);
    await click(dialog("assistant-mode-dialog").getByRole("button", { name: "Done" }));
    expect(getState().settings.agentModeDialogOpen).toBe(false);
  });

  it("reports a failed provider store with the AI preferences text", async () => {
    await openSettings({ user_preferences_set: fails("database is locked") });
    await openDialog("agentModeDialogOpen");
    await click(screen.getByTestId("assistant-provider-api"));
    expect(getState().snackbarMessage).toBe("Failed to save AI preferences. Please try again.");
  });
});

describe("permissions dialog", () => {
  const denied = { kind: "microphone", state: "denied", promptShown: false };
  const authorized = { kind: "microphone", state: "authorized", promptShown: false };

  it("stays closed while a state is unknown, blocks while one is denied, and asks for a restart once it is granted", async () => {
    const { ipc } = await openSettings({ check_microphone_permission: denied, check_accessibility_permission: fails("no bus") });
    expect(screen.queryByTestId("permissions-dialog")).toBeNull();
    ipc.answers.check_accessibility_permission = { kind: "accessibility", state: "authorized", promptShown: false };
    await act(() => settle(1100));
    expect(screen.getByTestId("permissions-dialog").textContent).toContain("Not authorized");
    expect(storedPrefs(ipc).some((p) => typeof p.gotStartedAt === "number")).toBe(true);
    ipc.answers.request_microphone_permission = authorized;
    ipc.answers.check_microphone_permission = authorized;
    await click(within(screen.getByTestId("permission-microphone")).getByRole("button", { name: "Enable" }));
    expect(ipc.callsOf("request_microphone_permission")).toHaveLength(1);
    expect(screen.getByTestId("permissions-dialog").textContent).toContain("Please restart the application for the new permissions to take effect.");
    ipc.answers["plugin:process|restart"] = null;
    await click(screen.getByRole("button", { name: "Restart" }));
    expect(ipc.callsOf("plugin:process|restart")).toHaveLength(1);
  });
});
