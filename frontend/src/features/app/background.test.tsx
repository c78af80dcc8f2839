// The main window's listeners of the back end's keyboard and overlay events.
import { act, render } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { getState } from "../../state/store";
import { arrangeState } from "../../state/testing";
import { freshWindow, logMessages, settle } from "../../test/harness";
import { AppBackgroundController } from "./AppBackgroundController";
import { startProviderWarmup, warmupOrigin } from "./backgroundTasks";
import { PermissionPoller } from "./PermissionPoller";

afterEach(() => vi.useRealTimers());

describe("main-window listeners", () => {
  it("stores held keys and the strategy, and cleans levels", async () => {
    const { ipc } = freshWindow({
      answers: { get_hotkey_strategy: "listener", read_enterprise_target: ["/e.json", null], user_get_one: null, user_set_one: { __echo: "user" }, user_preferences_get: null, "plugin:app|version": "1" },
    });
    render(<AppBackgroundController />);
    await act(() => settle(20));
    expect(getState().hotkeyStrategy).toBe("listener");
    const before = getState();
    await act(async () => {
      ipc.emit("keys_held", { keys: [] });
      await settle();
    });
    expect(getState().keysHeld).toBe(before.keysHeld);
    await act(async () => {
      ipc.emit("keys_held", { keys: ["ControlLeft", "Space"] });
      ipc.emit("recording_level", { levels: [0.5, "x", null] });
      await settle();
    });
    expect(getState().keysHeld).toEqual(["ControlLeft", "Space"]);
    expect(getState().audioLevels).toEqual([0.5, 0, 0]);
  });
});

describe("remote text", () => {
  it('"  hi  " is pasted as "hi ", stored as received, and announced', async () => {
    const { insertRemoteText } = await import("../remote/remoteText");
    const { ipc } = freshWindow({ answers: { paste: null, transcription_create: { __echo: "transcription" }, remote_receiver_status: null } });
    await insertRemoteText({ senderDeviceId: "dev-1", text: "  hi  " });
    expect(ipc.callsOf("paste")[0].args).toEqual({ text: "hi ", keybind: null });
    const stored = ipc.callsOf("transcription_create")[0].args as { transcription: Record<string, unknown> };
    expect(stored.transcription).toMatchObject({ transcript: "hi", remoteStatus: "received", remoteDeviceId: "dev-1" });
    expect(getState().snackbarMessage).toBe("Remote transcript inserted.");
    await insertRemoteText({ senderDeviceId: "dev-1", text: "   " });
    expect(ipc.callsOf("paste")).toHaveLength(1);
  });
});

const AUTHORIZED = { kind: "accessibility", state: "authorized", promptShown: false };
const DENIED = { kind: "accessibility", state: "denied", promptShown: true };

function startUpAnswers(extra: Record<string, unknown> = {}) {
  return {
    get_hotkey_strategy: "listener",
    supports_app_detection: false,
    supports_paste_keybinds: true,
    read_enterprise_target: ["/e.json", null],
    user_get_one: null,
    user_set_one: { __echo: "user" },
    user_preferences_get: null,
    user_preferences_set: { __echo: "preferences" },
    paired_remote_device_list: [],
    remote_receiver_status: { enabled: false },
    start_key_listener: null,
    stop_key_listener: null,
    surface_main_window: null,
    "plugin:app|version": "1",
    ...extra,
  };
}

describe("background controllers", () => {
  it("the listener follows the accessibility permission, one run after another, and only on a change", async () => {
    vi.useFakeTimers();
    const { ipc } = freshWindow({ answers: startUpAnswers({ check_microphone_permission: AUTHORIZED, check_accessibility_permission: DENIED }) });
    render(
      <>
        <AppBackgroundController />
        <PermissionPoller />
      </>,
    );
    await act(() => vi.advanceTimersByTimeAsync(10));
    expect(getState().supportsAppDetection).toBe(false);
    const runs = () => ipc.calls.filter((c) => c.command.endsWith("_key_listener")).map((c) => c.command);
    // Before the first answer and after the denial: stopped.
    expect(runs()).toEqual(["stop_key_listener", "stop_key_listener"]);
    const release = ipc.hold("stop_key_listener");
    ipc.answers.check_accessibility_permission = AUTHORIZED;
    arrangeState((s) => void (s.permissions.accessibility = { ...DENIED, state: "restricted" } as never));
    await act(() => vi.advanceTimersByTimeAsync(1000));
    // The start waits for the held stop.
    expect(runs()).toEqual(["stop_key_listener", "stop_key_listener", "stop_key_listener"]);
    release();
    await act(() => vi.advanceTimersByTimeAsync(10));
    expect(runs().at(-1)).toBe("start_key_listener");
    await act(() => vi.advanceTimersByTimeAsync(3000));
    expect(runs().filter((r) => r === "start_key_listener")).toHaveLength(1);
    expect(logMessages(ipc)).toContain("Accessibility permission authorized, starting key listener");
  });

  it("while the window is hidden the permission polls after the first stop, and one runs when it shows", async () => {
    vi.useFakeTimers();
    let visibility = "hidden";
    const owned = Object.getOwnPropertyDescriptor(document, "visibilityState");
    Object.defineProperty(document, "visibilityState", { configurable: true, get: () => visibility });
    try {
      const { ipc } = freshWindow({ answers: startUpAnswers({ check_microphone_permission: AUTHORIZED, check_accessibility_permission: AUTHORIZED }) });
      const polls = () => ipc.callsOf("check_accessibility_permission").length;
      render(<PermissionPoller />);
      await act(() => vi.advanceTimersByTimeAsync(10));
      expect(polls()).toBe(1);
      expect(getState().permissions.accessibility).toMatchObject({ state: "authorized" });
      await act(() => vi.advanceTimersByTimeAsync(5000));
      expect(polls()).toBe(1);
      // Nothing is left to wake the hidden page.
      expect(vi.getTimerCount()).toBe(0);
      visibility = "visible";
      await act(async () => {
        document.dispatchEvent(new Event("visibilitychange"));
        await vi.advanceTimersByTimeAsync(10);
      });
      expect(polls()).toBe(2);
      await act(() => vi.advanceTimersByTimeAsync(2000));
      expect(polls()).toBe(4);
      expect(ipc.callsOf("check_microphone_permission")).toHaveLength(4);
      // Hidden again: the polls stop with the timer, and a show brings both back.
      visibility = "hidden";
      await act(async () => {
        document.dispatchEvent(new Event("visibilitychange"));
        await vi.advanceTimersByTimeAsync(3000);
      });
      expect(polls()).toBe(4);
      expect(vi.getTimerCount()).toBe(0);
      visibility = "visible";
      await act(async () => {
        document.dispatchEvent(new Event("visibilitychange"));
        await vi.advanceTimersByTimeAsync(1010);
      });
      expect(polls()).toBe(6);
    } finally {
      if (owned) Object.defineProperty(document, "visibilityState", owned);
      else delete (document as { visibilityState?: unknown }).visibilityState;
    }
  });

  it("clears a remote target that is no longer paired and starts the receiver on any port when asked", async () => {
    const { ipc } = freshWindow({
      answers: startUpAnswers({
        user_preferences_get: { userId: "local-user-id", remoteTargetDeviceId: "gone", remoteOutputEnabled: true, remoteReceiverAutoStart: true, remoteReceiverPort: null },
        paired_remote_device_list: [{ id: "other", name: "n", platform: "linux", role: "sender", sharedSecret: "s", pairedAt: "2026-01-01T00:00:00Z", trusted: true }],
        remote_receiver_start: { enabled: true, port: 40123 },
      }),
    });
    render(<AppBackgroundController />);
    await act(() => settle(30));
    expect(ipc.callsOf("remote_receiver_start").map((c) => c.args)).toEqual([{ args: { port: null } }]);
    expect(getState().remoteReceiverStatus).toMatchObject({ enabled: true, port: 40123 });
    expect(Object.keys(getState().pairedRemoteDeviceById)).toEqual(["other"]);
    const saved = (ipc.callsOf("user_preferences_set").at(-1)!.args as { preferences: Record<string, unknown> }).preferences;
    expect(saved).toMatchObject({ remoteTargetDeviceId: null, remoteOutputEnabled: false });
  });

  it('"Fix" surfaces the window and opens the assistant dialog; surfacing requests made together make one call; triggers count', async () => {
    const { ipc } = freshWindow({ answers: startUpAnswers() });
    render(<AppBackgroundController />);
    await act(() => settle(20));
    await act(async () => {
      ipc.emit("toast-action", { action: "open_agent_settings" });
      ipc.emit("toast-action", { action: "surface_window" });
      ipc.emit("bridge_hotkey_trigger", { hotkey: "dictate" });
      ipc.emit("bridge_hotkey_trigger", { hotkey: "dictate" });
      await settle(10);
    });
    expect(getState().settings.agentModeDialogOpen).toBe(true);
    expect(ipc.callsOf("surface_main_window")).toHaveLength(1);
    expect(getState().hotkeyTriggers).toEqual({ dictate: 2 });
  });
});

describe("provider warm-up", () => {
  afterEach(() => vi.unstubAllGlobals());

  it.each([
    [{ provider: "groq", baseUrl: null }, "https://api.groq.com/"],
    [{ provider: "claude-oauth", baseUrl: null }, "https://api.anthropic.com/"],
    [{ provider: "ollama", baseUrl: "http://10.0.0.5:11434/api" }, "http://10.0.0.5:11434/"],
    [{ provider: "azure", baseUrl: "not a url" }, null],
    [{ provider: "speaches", baseUrl: "http://localhost:8000" }, null],
  ])("%j warms %s", (key, origin) => expect(warmupOrigin(key)).toBe(origin));

  it("warms the first selected key that has an origin, once per run", async () => {
    const fetches: [string, RequestInit | undefined][] = [];
    vi.stubGlobal("fetch", async (url: string, init?: RequestInit) => (fetches.push([url, init]), new Response(null)));
    const { ipc } = freshWindow({ answers: { hedge_warm_connection: null } });
    const stop = startProviderWarmup();
    const select = (id: string, provider: string) =>
      arrangeState((s) => {
        s.apiKeyById[id] = { id, provider, baseUrl: null } as never;
        s.settings.aiPostProcessing.selectedApiKeyId = id;
      });
    select("a", "speaches");
    select("b", "openai");
    select("c", "groq");
    await settle(10);
    stop();
    expect(ipc.callsOf("hedge_warm_connection").map((c) => c.args)).toEqual([{ url: "https://api.openai.com/" }]);
    expect(fetches).toEqual([["https://api.openai.com/", { method: "HEAD", mode: "no-cors" }]]);
    expect(logMessages(ipc).some((m) => /^\[prewarm\] https:\/\/api\.openai\.com\/ retry path warmed in \d+ms$/.test(m))).toBe(true);
  });
});

describe("the hotkey armed at start", () => {
  const STORED = [{ id: "h1", actionName: "dictate", keys: ["AltLeft", "KeyD"] }];
  const keyboardCalls = (ipc: ReturnType<typeof freshWindow>["ipc"]) =>
    ipc.calls.map((c) => c.command).filter((c) => c.endsWith("_key_listener") || c.startsWith("sync_"));

  it("pushes the stored combinations, starts the listener once, and the background controller does not start it again", async () => {
    const { armHotkeysAtStart } = await import("../hotkeys/hotkeysAtStart");
    vi.useFakeTimers();
    const { ipc } = freshWindow({
      answers: startUpAnswers({ check_microphone_permission: AUTHORIZED, check_accessibility_permission: AUTHORIZED, hotkey_list: STORED, sync_hotkey_combos: null }),
    });
    const hold = armHotkeysAtStart();
    await act(() => vi.advanceTimersByTimeAsync(10));
    const release = await hold;
    // The default user of a new installation is onboarded, so the dictation's combination is live.
    expect(ipc.callsOf("sync_hotkey_combos")[0].args).toEqual({ combos: [["AltLeft", "KeyD"]] });
    expect(keyboardCalls(ipc)).toEqual(["sync_hotkey_combos", "start_key_listener"]);
    expect(getState().hotkeyStrategy).toBe("listener");
    // Nothing is stored: the start-up's refresh stores the default user.
    expect(ipc.callsOf("user_set_one")).toHaveLength(0);
    render(
      <>
        <AppBackgroundController />
        <PermissionPoller />
      </>,
    );
    await act(() => vi.advanceTimersByTimeAsync(3000));
    expect(ipc.callsOf("start_key_listener")).toHaveLength(1);
    expect(ipc.callsOf("stop_key_listener")).toHaveLength(0);
    release?.();
  });

  it.each([
    ["the bridge strategy", { get_hotkey_strategy: "bridge", sync_compositor_hotkeys: null }, ["sync_hotkey_combos", "sync_compositor_hotkeys"]],
    ["a denied permission", { check_accessibility_permission: DENIED }, ["sync_hotkey_combos", "stop_key_listener"]],
    ["hotkeys that cannot be read", { hotkey_list: { __error: "database is locked" } }, []],
    ["a strategy that cannot be read", { get_hotkey_strategy: { __error: "no display" } }, []],
  ])("with %s nothing else is started, and no failure is shown", async (_case, extra, expected) => {
    const { armHotkeysAtStart } = await import("../hotkeys/hotkeysAtStart");
    const { ipc } = freshWindow({
      answers: startUpAnswers({ check_microphone_permission: AUTHORIZED, check_accessibility_permission: AUTHORIZED, hotkey_list: STORED, sync_hotkey_combos: null, ...extra }),
    });
    const release = await armHotkeysAtStart();
    await settle(10);
    expect(keyboardCalls(ipc)).toEqual(expected);
    expect(getState().snackbarCounter).toBe(0);
    release?.();
  });
});
