import { act, fireEvent, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { getState } from "../../state/store";
import { arrangeState } from "../../state/testing";
import { deferred, fails } from "../../test/fakeIpc";
import { logMessages, settle } from "../../test/harness";
import { AUTOSTART_FAILURE, setAutostart } from "./autostart";
import { acted, click, openSettings } from "./testSupport";

afterEach(() => vi.restoreAllMocks());
// Each case draws the whole main window in jsdom, which takes seconds on a busy machine.
vi.setConfig({ testTimeout: 30_000 });

const autostartSwitch = () => screen.getByRole("switch", { name: "Start on system startup" }) as HTMLInputElement;

describe("the settings page", () => {
  it("shows the three sections with every row", async () => {
    await openSettings();
    const page = screen.getByTestId("page");
    const sections = within(page).getAllByRole("heading", { level: 2 }).map((h) => h.textContent);
    expect(sections).toEqual(["General", "Advanced", "Danger zone"]);
    expect(page.textContent).toContain("Manage your account preferences and settings.");
    expect(page.textContent).toContain("Be careful with these actions. They can have significant consequences for your account.");
    for (const row of [
      "Start on system startup",
      "Microphone",
      "Audio",
      "Hotkey shortcuts",
      "Diagnostics",
      "App paste bindings",
      "Multi-device",
      "More settings",
      "About",
      "Terms & conditions",
      "Privacy policy",
      "Clear local data",
    ]) {
      expect(page.textContent, row).toContain(row);
    }
  });

  it.each([
    ["row-microphone", "microphoneDialogOpen"],
    ["row-audio", "audioDialogOpen"],
    ["row-shortcuts", "shortcutsDialogOpen"],
    ["row-diagnostics", "diagnosticsDialogOpen"],
    ["row-paste-bindings", "appKeybindingsDialogOpen"],
    ["row-multi-device", "multiDeviceDialogOpen"],
    ["row-more-settings", "moreSettingsDialogOpen"],
    ["row-about", "aboutDialogOpen"],
    ["row-clear-local-data", "clearLocalDataDialogOpen"],
  ] as const)("%s opens its dialog (%s)", async (row, flag) => {
    await openSettings();
    expect(getState().settings[flag]).toBe(false);
    await click(screen.getByTestId(row));
    expect(getState().settings[flag]).toBe(true);
  });

  it("opens the terms and the privacy documents in the browser", async () => {
    const { ipc } = await openSettings();
    await click(screen.getByTestId("row-terms"));
    await click(screen.getByTestId("row-privacy"));
    const urls = ipc.callsOf("plugin:opener|open_url").map((c) => (c.args as { url: string }).url);
    expect(urls).toHaveLength(2);
    expect(urls.every((u) => u.startsWith("https://"))).toBe(true);
    expect(urls[0]).not.toBe(urls[1]);
  });

  it("hides the paste row without paste keybinds, multi-device when the policy forbids it, and the danger zone on an enterprise installation", async () => {
    await openSettings();
    act(() =>
      arrangeState((s) => {
        s.supportsPasteKeybinds = false;
        s.isEnterprise = true;
        s.enterpriseConfig = {
          allowPostProcessing: true,
          allowChangePostProcessing: true,
          allowChangeTranscriptionMethod: true,
          assistantModeEnabled: false,
          powerModeEnabled: false,
          allowMultiDeviceMode: false,
          allowEmailSignIn: true,
          allowDevTools: true,
          stylingMode: "any",
        };
      }),
    );
    expect(screen.queryByTestId("row-paste-bindings")).toBeNull();
    expect(screen.queryByTestId("row-multi-device")).toBeNull();
    expect(screen.queryByText("Danger zone")).toBeNull();
    expect(screen.queryByTestId("row-clear-local-data")).toBeNull();
    expect(screen.getByTestId("row-diagnostics")).toBeTruthy();
  });
});

describe("start at log-on", () => {
  it("reads the shell's autostart entry when the user data loads, and shows it", async () => {
    const { ipc } = await openSettings({ "plugin:autostart|is_enabled": true });
    expect(ipc.callsOf("plugin:autostart|is_enabled")).toHaveLength(1);
    expect(getState().settings).toMatchObject({ autoLaunchEnabled: true, autoLaunchStatus: "success" });
    expect(autostartSwitch().checked).toBe(true);
  });

  it("marks a failed query as an error and logs it", async () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    const { ipc } = await openSettings({ "plugin:autostart|is_enabled": fails("no config folder") });
    expect(getState().settings.autoLaunchStatus).toBe("error");
    expect(autostartSwitch().checked).toBe(false);
    expect(logMessages(ipc).some((m) => m.startsWith("Failed to determine auto-start status"))).toBe(true);
  });

  it("turns on and off through the switch, which is disabled while the change runs", async () => {
    const { ipc } = await openSettings();
    const answer = deferred();
    ipc.answers["plugin:autostart|enable"] = () => answer.promise;
    await act(async () => {
      fireEvent.click(autostartSwitch());
      await settle();
    });
    // The switch moves at once and waits for the shell.
    expect(autostartSwitch().checked).toBe(true);
    expect(autostartSwitch().disabled).toBe(true);
    expect(getState().settings.autoLaunchStatus).toBe("loading");
    await act(async () => {
      answer.resolve(null);
      await settle();
    });
    expect(getState().settings).toMatchObject({ autoLaunchEnabled: true, autoLaunchStatus: "success" });
    expect(autostartSwitch().disabled).toBe(false);
    await click(autostartSwitch());
    expect(ipc.callsOf("plugin:autostart|disable")).toHaveLength(1);
    expect(getState().settings.autoLaunchEnabled).toBe(false);
  });

  it("ignores a change asked for while the previous one is loading", async () => {
    const { ipc } = await openSettings();
    const answer = deferred();
    ipc.answers["plugin:autostart|enable"] = () => answer.promise;
    let first!: Promise<void>;
    await act(async () => {
      first = setAutostart(true);
      await settle();
    });
    await acted(() => setAutostart(false));
    expect(ipc.callsOf("plugin:autostart|disable")).toHaveLength(0);
    expect(getState().settings.autoLaunchEnabled).toBe(true);
    await act(async () => {
      answer.resolve(null);
      await first;
    });
    expect(getState().settings).toMatchObject({ autoLaunchEnabled: true, autoLaunchStatus: "success" });
  });

  it("ignores a change while the status is still being read", async () => {
    const { ipc } = await openSettings();
    act(() => arrangeState((s) => void (s.settings.autoLaunchStatus = "loading")));
    await acted(() => setAutostart(true));
    expect(ipc.callsOf("plugin:autostart|enable")).toHaveLength(0);
    expect(getState().settings.autoLaunchEnabled).toBe(false);
  });

  it("rolls the switch back on a failure and says so", async () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    const { ipc } = await openSettings({ "plugin:autostart|enable": fails("Failed to write autostart file: read-only") });
    await click(autostartSwitch());
    expect(autostartSwitch().checked).toBe(false);
    expect(getState().settings).toMatchObject({ autoLaunchEnabled: false, autoLaunchStatus: "error" });
    expect(getState().snackbarMessage).toBe(AUTOSTART_FAILURE);
    expect(getState().snackbarMode).toBe("error");
    expect(logMessages(ipc).some((m) => m.startsWith("Failed to update auto-start preference"))).toBe(true);
  });

  it("keeps the value in the store alone outside the desktop shell", async () => {
    await openSettings();
    const bridge = window.__QORDA_IPC__;
    delete window.__QORDA_IPC__;
    try {
      await acted(() => setAutostart(true));
      expect(getState().settings).toMatchObject({ autoLaunchEnabled: true, autoLaunchStatus: "success" });
    } finally {
      window.__QORDA_IPC__ = bridge;
    }
  });
});
