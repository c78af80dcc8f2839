import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { LocaleProvider } from "../../i18n/Message";
import { localeConfig } from "../../i18n/locale";
import { getState, LOCAL_STATE_KEY } from "../../state/store";
import { arrangeState } from "../../state/testing";
import { FRESH_INSTALL, fails } from "../../test/fakeIpc";
import { freshWindow, logMessages, settle } from "../../test/harness";
import { onSettingsShortcut } from "./AppBackgroundController";
import { migrateLegacyFlags } from "./LegacyFlagMigration";
import { MainWindow } from "./MainWindow";
import { PageErrorBoundary, START_GATE_MS } from "./RootLayout";
import { createTestRouter } from "./routes";
import { AppThemeProvider } from "./theme";
import { syncTitlebar } from "./TitlebarSync";

afterEach(() => vi.restoreAllMocks());

// A fresh installation with a signed-in, onboarded user and one dictation hotkey.
const BASE_ANSWERS = {
  ...FRESH_INSTALL,
  read_enterprise_target: ["/data/enterprise.json", null],
  user_get_one: { id: "local-user-id", name: "Ann", bio: "", onboarded: true },
  hotkey_list: [{ id: "h1", actionName: "dictate", keys: ["MetaLeft", "Space"] }],
  "plugin:app|version": "0.3.1",
};

async function openAt(path: string, answers: Record<string, unknown> = {}) {
  const window = freshWindow({ answers: { ...BASE_ANSWERS, ...answers } });
  const router = createTestRouter([path]);
  const view = render(
    <LocaleProvider config={localeConfig({ languages: ["en-US"] })}>
      <AppThemeProvider>
        <MainWindow router={router} />
      </AppThemeProvider>
    </LocaleProvider>,
  );
  await act(() => settle(20));
  return { ...window, router, view };
}

// The main window at the dashboard, without the theme: the start-up tests look only at what comes when.
const renderDashboard = () =>
  render(
    <LocaleProvider config={localeConfig({ languages: [] })}>
      <MainWindow router={createTestRouter(["/dashboard"])} />
    </LocaleProvider>,
  );

const where = (router: ReturnType<typeof createTestRouter>) => router.state.location.pathname + router.state.location.search;

describe("start-up", () => {
  it("shows a spinner until the start-up loads are in, then the routes", async () => {
    const window = freshWindow({ answers: BASE_ANSWERS });
    const release = window.ipc.hold("read_enterprise_target");
    renderDashboard();
    await act(() => settle(20));
    expect(screen.getByLabelText("Loading…")).toBeTruthy();
    expect(getState().initialized).toBe(false);
    release();
    await act(() => settle(20));
    expect(getState().initialized).toBe(true);
    expect(await screen.findByRole("heading", { name: "Welcome back, Ann" })).toBeTruthy();
    expect(logMessages(window.ipc, 3)).toEqual(expect.arrayContaining(["Auth state changed (uid=none)", "App fully initialized", "Initial data load complete"]));
  });

  it("loads the hotkeys, and reports a failure to load them", async () => {
    const { ipc } = await openAt("/dashboard");
    expect(getState().settings).toMatchObject({ hotkeyIds: ["h1"], hotkeysStatus: "success" });
    expect(ipc.callsOf("hotkey_list")).toHaveLength(1);

    vi.spyOn(console, "error").mockImplementation(() => undefined);
    await openAt("/dashboard", { hotkey_list: fails("no such table: hotkeys") });
    expect(getState().settings.hotkeysStatus).toBe("error");
    expect(getState().snackbarMessage).toBe("Failed to load hotkeys. Please try again.");
  });

  it("draws the page once the hotkeys are loaded and synced, the permission poll and the key listener first", async () => {
    const window = freshWindow({ answers: BASE_ANSWERS });
    const release = window.ipc.hold("hotkey_list");
    renderDashboard();
    await act(() => settle(20));
    expect(getState().initialized).toBe(true);
    expect(window.ipc.callsOf("check_accessibility_permission").length).toBeGreaterThan(0);
    expect(window.ipc.callsOf("start_key_listener")).toHaveLength(1);
    expect(screen.queryByRole("heading", { name: "Welcome back, Ann" })).toBeNull();
    expect(window.ipc.callsOf("plugin:event|emit_to")).toHaveLength(0);
    release();
    expect(await screen.findByRole("heading", { name: "Welcome back, Ann" })).toBeTruthy();
    expect(window.ipc.callsOf("sync_hotkey_combos").length).toBeGreaterThan(0);
    expect(window.ipc.callsOf("plugin:event|emit_to").length).toBeGreaterThan(0);
  });

  it("draws the page when the hotkeys fail to load, and after the time-out when their load never ends", async () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    const failed = await openAt("/dashboard", { hotkey_list: fails("no such table: hotkeys") });
    expect(await screen.findByRole("heading", { name: "Welcome back, Ann" })).toBeTruthy();
    failed.view.unmount();

    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      const window = freshWindow({ answers: BASE_ANSWERS });
      window.ipc.hold("hotkey_list");
      renderDashboard();
      await act(() => settle(20));
      expect(screen.queryByRole("heading", { name: "Welcome back, Ann" })).toBeNull();
      await act(() => vi.advanceTimersByTimeAsync(START_GATE_MS));
      expect(await screen.findByRole("heading", { name: "Welcome back, Ann" })).toBeTruthy();
    } finally {
      vi.useRealTimers();
    }
  });

  it("shows the version caption once it arrives", async () => {
    await openAt("/dashboard");
    expect(screen.getByTestId("app-version").textContent).toBe("v0.3.1");
  });
});

describe("routes", () => {
  it.each([
    ["/", "/dashboard"],
    ["/?a=b", "/dashboard?a=b"],
    ["/dashboard/dictionary?x=1", "/dashboard/vocabulary?x=1"],
    ["/dashboard/styling", "/dashboard/tone"],
  ])("%s ends at %s, replacing the history entry", async (from, to) => {
    const { router } = await openAt(from);
    expect(where(router)).toBe(to);
    expect(router.state.historyAction).toBe("REPLACE");
  });

  it.each([
    ["/dashboard", "Welcome back, Ann"],
    ["/dashboard/settings", "Settings"],
    ["/dashboard/transcription", "Transcription"],
    ["/dashboard/translation", "Translation"],
    ["/dashboard/transcriptions", "History"],
    ["/dashboard/vocabulary", "Vocabulary"],
    ["/dashboard/tone", "Tone"],
    ["/dashboard/chats", "Chats"],
    ["/dashboard/apps", "Apps"],
    ["/login?mode=login", "Sign in"],
    ["/onboarding", "Set up transcription"],
  ])("%s shows %s", async (path, heading) => {
    await openAt(path);
    expect(screen.getByRole("heading", { level: 1, name: heading })).toBeTruthy();
  });

  it("shows 404 - page not found for an unknown path, and Return home goes to the dashboard", async () => {
    const { router } = await openAt("/nowhere/at/all");
    expect(screen.getByRole("heading", { name: "404 - page not found" })).toBeTruthy();
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Return home" }));
      await settle(10);
    });
    expect(where(router)).toBe("/dashboard");
  });

  it("lists Chats in the navigation only while assistant mode is on", async () => {
    await openAt("/dashboard/chats");
    const nav = () => screen.getByRole("navigation", { name: "Side navigation" }).textContent;
    expect(nav()).toBe("HomeHistoryTranscriptionTranslationToneVocabularySettings");
    act(() => arrangeState((s) => void (s.local.assistantModeEnabled = true)));
    expect(nav()).toBe("HomeHistoryTranscriptionTranslationToneVocabularyChatsSettings");
    expect(screen.getByRole("heading", { name: "Chats" })).toBeTruthy();
  });

  it("marks the entry of the current path and moves on a click", async () => {
    const { router } = await openAt("/dashboard/tone");
    expect(screen.getByRole("button", { name: "Tone" }).className).toMatch(/selected/);
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "History" }));
      await settle();
    });
    expect(where(router)).toBe("/dashboard/transcriptions");
  });

  it("shows a page that fails to draw as Something went wrong: with its message", () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    function Broken(): never {
      throw new Error("cannot read the tones");
    }
    render(
      <PageErrorBoundary>
        <Broken />
      </PageErrorBoundary>,
    );
    expect(screen.getByRole("alert").textContent).toBe("Something went wrong:cannot read the tones");
  });
});

describe("welcome page", () => {
  it("goes to the onboarding at once and clears the mark within 120 s of getting started", async () => {
    const { router, ipc } = await openAt("/welcome", {
      user_preferences_get: { userId: "local-user-id", gotStartedAt: Date.now() - 60_000 },
    });
    await act(() => settle(10));
    expect(where(router)).toBe("/onboarding");
    expect((ipc.callsOf("user_preferences_set")[0].args as { preferences: { gotStartedAt: unknown } }).preferences.gotStartedAt).toBeNull();
  });

  it("stays otherwise; Get started resets the onboarding and opens it", async () => {
    const { router } = await openAt("/welcome", {
      user_preferences_get: { userId: "local-user-id", gotStartedAt: Date.now() - 200_000 },
    });
    expect(screen.getByText("Dictate anywhere on your desktop.")).toBeTruthy();
    act(() => arrangeState((s) => void (s.onboarding.name = "half typed")));
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "I already have an account" }));
      await settle();
    });
    // The sign-in page takes the mode and drops it from the address.
    expect(where(router)).toBe("/login");
    expect(getState().login.mode).toBe("signIn");
    expect(getState().onboarding.name).toBe("");
  });
});

describe("main-window helpers", () => {
  it("Meta with comma reloads the settings page, unless it is already open", () => {
    const assign = vi.fn();
    vi.spyOn(window, "location", "get").mockReturnValue({ ...window.location, pathname: "/dashboard", assign } as Location);
    onSettingsShortcut(new KeyboardEvent("keydown", { key: ",", metaKey: true, shiftKey: true }));
    onSettingsShortcut(new KeyboardEvent("keydown", { key: ",", ctrlKey: true }));
    expect(assign.mock.calls).toEqual([["/dashboard/settings"]]);
    vi.spyOn(window, "location", "get").mockReturnValue({ ...window.location, pathname: "/dashboard/settings", assign } as Location);
    onSettingsShortcut(new KeyboardEvent("keydown", { key: ",", metaKey: true }));
    expect(assign).toHaveBeenCalledTimes(1);
  });

  it("paints the title bar from the theme's variables and sets the icon of the theme", async () => {
    const { ipc } = freshWindow({ answers: { set_titlebar_colors: null, set_window_icon: fails("main window not found") } });
    const root = document.documentElement.style;
    root.setProperty("--app-palette-level0", " #17110d ");
    root.setProperty("--app-palette-text-primary", "#f7efe8");
    root.setProperty("--app-palette-level2", "#2e221a");
    syncTitlebar("ember");
    await settle();
    expect(ipc.callsOf("set_titlebar_colors")[0].args).toEqual({ caption: "#17110d", text: "#f7efe8", border: "#2e221a" });
    expect(ipc.callsOf("set_window_icon")[0].args).toEqual({ theme: "ember" });
    root.removeProperty("--app-palette-level2");
    syncTitlebar("signal");
    expect(ipc.callsOf("set_window_icon")).toHaveLength(1);
  });

  it("moves the older local-storage flags into the store and removes them", () => {
    freshWindow({ persist: true });
    window.localStorage.setItem("qorda:power-mode-enabled", "false");
    window.localStorage.setItem("qorda:assistant-mode-enabled", "true");
    arrangeState((s) => void (s.local.powerModeEnabled = true));
    migrateLegacyFlags();
    expect(getState().local).toMatchObject({ powerModeEnabled: false, assistantModeEnabled: true });
    expect(window.localStorage.getItem("qorda:power-mode-enabled")).toBeNull();
    expect(window.localStorage.getItem("qorda:assistant-mode-enabled")).toBeNull();
    expect(JSON.parse(window.localStorage.getItem(LOCAL_STATE_KEY)!).state.local.assistantModeEnabled).toBe(true);
  });
});

describe("the pill's conversation in the main window", () => {
  it("opening it loads its messages, shows it on the chats page and closes the assistant", async () => {
    const { ipc, router } = await openAt("/dashboard", {
      chat_message_list: [],
      conversation_list: [],
      surface_main_window: null,
      set_phase: null,
      stop_recording: { samples: [], sampleRate: 16000 },
      reset_key_listener_state: null,
      set_overlay_focusable: null,
    });
    arrangeState((s) => {
      s.local.assistantModeEnabled = true;
      s.activeRecordingMode = "agent";
      s.pillConversationId = "conv 1";
    });
    act(() => ipc.emit("open-pill-conversation", {}));
    await act(() => settle(50));
    // Loaded before the navigation, and again by the chats page as it opens on it.
    expect(ipc.callsOf("chat_message_list")[0].args).toEqual({ conversationId: "conv 1" });
    expect(where(router)).toBe("/dashboard/chats?id=conv%201");
    expect(ipc.callsOf("surface_main_window")).toHaveLength(1);
    expect(getState().activeRecordingMode).toBeNull();
  });
});
