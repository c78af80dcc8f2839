// Updates as the main window lives them, over a fake shell: the shipped build's failing check, an update
// found but held back for three days, the installation with its progress and restart, its failure, and
// the window surfaced once after the restart.
import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { LocaleProvider } from "../../i18n/Message";
import { localeConfig } from "../../i18n/locale";
import { getState } from "../../state/store";
import { deferred, fails } from "../../test/fakeIpc";
import { freshWindow, settle } from "../../test/harness";
import { DISMISS_MS, checkForUpdates, installUpdate, SURFACE_ON_LAUNCH_KEY, startPeriodicUpdateCheck, startTrayInstall, surfaceAfterUpdate } from "./updater";
import { UpdateDialog } from "./UpdateDialog";
import { UpdateReadyEntry } from "./UpdateReadyEntry";

const UPDATE = { rid: 7, currentVersion: "0.1.32", version: "9.9.9", date: "2026-12-01T10:00:00Z", body: "**Faster** pastes", rawJson: {} };

function views() {
  return render(
    <LocaleProvider config={localeConfig({ languages: ["en-US"] })}>
      <UpdateReadyEntry />
      <UpdateDialog />
    </LocaleProvider>,
  );
}

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  localStorage.clear();
});

describe("update checks", () => {
  it("a shipped build's check ends in the error state with the default tray picture and no dialog", async () => {
    const { ipc } = freshWindow({ answers: { "plugin:updater|check": fails("Updater does not have any endpoints set."), set_menu_icon: null } });
    views();
    let stop = () => undefined as void;
    await act(async () => {
      stop = startPeriodicUpdateCheck();
      await settle(10);
    });
    stop();
    expect(getState().updater).toMatchObject({ status: "error", errorMessage: "Updater does not have any endpoints set.", dialogOpen: false });
    expect(ipc.callsOf("set_menu_icon").map((c) => c.args)).toEqual([{ variant: "default" }]);
    expect(screen.queryByTestId("update-ready")).toBeNull();
  });

  it("an update found at start is held back for three days, but the entry and the tray show it and the entry opens the dialog", async () => {
    const { ipc } = freshWindow({ answers: { "plugin:updater|check": UPDATE } });
    views();
    const before = Date.now();
    let stop = () => undefined as void;
    await act(async () => {
      stop = startPeriodicUpdateCheck();
      await settle(10);
    });
    stop();
    expect(getState().updater).toMatchObject({ status: "ready", availableVersion: "9.9.9", currentVersion: "0.1.32", dialogOpen: false });
    expect(getState().updater.dismissedUntil).toBeGreaterThanOrEqual(before + DISMISS_MS);
    expect(ipc.callsOf("set_menu_icon").map((c) => c.args)).toEqual([{ variant: "update" }]);
    expect(ipc.callsOf("plugin:event|emit_to")).toEqual([]);
    await act(async () => {
      fireEvent.click(screen.getByTestId("update-ready"));
      await settle();
    });
    expect(screen.getByTestId("update-dialog").textContent).toContain("Rarova 9.9.9 is ready to install.");
    // The notes' renderer loads at its first use.
    await waitFor(() => expect(screen.getByTestId("release-notes").innerHTML).toContain("<strong>Faster</strong>"));
  });

  it("the release date shows under a system locale Intl refuses (LANG=C gives the tag \"C\")", async () => {
    vi.spyOn(navigator, "language", "get").mockReturnValue("C");
    vi.spyOn(navigator, "languages", "get").mockReturnValue(["C"]);
    freshWindow({ answers: { "plugin:updater|check": UPDATE, "plugin:resources|close": null } });
    views();
    await act(async () => {
      await checkForUpdates();
      await settle();
    });
    expect(screen.getByTestId("update-dialog").textContent).toContain("Released on Dec 1, 2026");
  });

  it("an update found once the dialog may open opens it with the toast; no update afterwards resets the tray and the entry", async () => {
    const { ipc } = freshWindow({ answers: { "plugin:updater|check": UPDATE, "plugin:resources|close": null } });
    views();
    await act(async () => void (await checkForUpdates()));
    expect(getState().updater.dialogOpen).toBe(true);
    const toast = ipc.callsOf("plugin:event|emit_to")[0].args as { event: string; payload: { toast: Record<string, unknown> } };
    expect(toast.event).toBe("toast");
    expect(toast.payload.toast).toMatchObject({ title: "New update available", message: "Version 9.9.9 is ready to install.", action: "surface_window", duration: 8000 });
    ipc.answers["plugin:updater|check"] = null;
    await act(async () => void (await checkForUpdates()));
    expect(getState().updater).toMatchObject({ status: "idle", availableVersion: null });
    expect(ipc.callsOf("plugin:resources|close").map((c) => c.args)).toEqual([{ rid: 7 }]);
    expect(screen.queryByTestId("update-ready")).toBeNull();
  });

  it("with automatic update windows off, no check opens the dialog", async () => {
    freshWindow({ answers: { "plugin:updater|check": UPDATE, user_preferences_get: { userId: "local-user-id", ignoreUpdateDialog: true } } });
    const { refreshUserAndPreferences } = await import("../user/userActions");
    await refreshUserAndPreferences();
    await checkForUpdates();
    expect(getState().updater).toMatchObject({ status: "ready", dialogOpen: false });
  });
});

describe("installing", () => {
  it("shows the download's progress, then marks the next start and restarts; a second Update installs once", async () => {
    const install = deferred<null>();
    const { ipc } = freshWindow({ answers: { "plugin:updater|check": UPDATE, "plugin:resources|close": null, "plugin:process|restart": null } });
    ipc.gates["plugin:updater|download_and_install"] = [install.promise];
    ipc.answers["plugin:updater|download_and_install"] = null;
    views();
    await act(async () => void (await checkForUpdates()));
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Update" }));
      void installUpdate();
      await settle();
    });
    const progress = (payload: unknown) => act(async () => ipc.emit("updater://download-progress", payload));
    await progress({ event: "Started", data: { contentLength: 1536 } });
    await progress({ event: "Progress", data: { chunkLength: 1024 } });
    expect(screen.getByTestId("update-bytes").textContent).toBe("1.0 KB of 1.5 KB (67%)");
    expect(screen.getByRole("button", { name: "Later" })).toHaveProperty("disabled", true);
    await progress({ event: "Progress", data: { chunkLength: 512 } });
    await progress({ event: "Finished" });
    expect(screen.getByTestId("update-progress").textContent).toContain("Installing update...");
    expect(screen.getByTestId("update-bytes").textContent).toBe("1.5 KB of 1.5 KB (100%)");
    await act(async () => {
      install.resolve(null);
      await settle(10);
    });
    expect(ipc.callsOf("plugin:updater|download_and_install").map((c) => c.args)).toEqual([{ rid: 7 }]);
    expect(localStorage.getItem(SURFACE_ON_LAUNCH_KEY)).toBe("1");
    expect(ipc.callsOf("plugin:process|restart")).toHaveLength(1);
  });

  it("a failed installation keeps the dialog open with the error and shows the install failure's snackbar", async () => {
    const { ipc } = freshWindow({
      answers: { "plugin:updater|check": UPDATE, "plugin:updater|download_and_install": fails("The update's signature does not verify: bad signature") },
    });
    views();
    await act(async () => void (await checkForUpdates()));
    await act(async () => void (await installUpdate()));
    expect(getState().updater).toMatchObject({ status: "error", dialogOpen: true, downloadProgress: null, downloadedBytes: null, totalBytes: null });
    expect(screen.getByRole("alert").textContent).toContain("does not verify");
    expect(getState().snackbarMessage).toBe("Failed to install update. Please try again.");
    expect(ipc.callsOf("plugin:process|restart")).toHaveLength(0);
  });

  it("Later hides the dialog for three days", async () => {
    freshWindow({ answers: { "plugin:updater|check": UPDATE } });
    views();
    await act(async () => void (await checkForUpdates()));
    const before = Date.now();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Later" })));
    expect(getState().updater.dialogOpen).toBe(false);
    expect(getState().updater.dismissedUntil! - before).toBeGreaterThanOrEqual(DISMISS_MS);
  });

  it("the tray's Install Update brings the window to the front and installs the update held", async () => {
    const { ipc } = freshWindow({
      answers: { "plugin:updater|check": UPDATE, "plugin:updater|download_and_install": null, "plugin:resources|close": null, "plugin:process|restart": null, surface_main_window: null },
    });
    await checkForUpdates();
    const stop = startTrayInstall();
    await settle();
    ipc.emit("tray-install-update", null);
    await settle(10);
    stop();
    expect(ipc.callsOf("surface_main_window")).toHaveLength(1);
    expect(ipc.callsOf("plugin:updater|download_and_install").map((c) => c.args)).toEqual([{ rid: 7 }]);
    expect(ipc.callsOf("plugin:process|restart")).toHaveLength(1);
  });

  it("after the update's restart the window is surfaced once, and not at the following start", async () => {
    const { ipc } = freshWindow({ answers: { surface_main_window: null } });
    localStorage.setItem(SURFACE_ON_LAUNCH_KEY, "1");
    surfaceAfterUpdate();
    surfaceAfterUpdate();
    await settle();
    expect(ipc.callsOf("surface_main_window")).toHaveLength(1);
    expect(localStorage.getItem(SURFACE_ON_LAUNCH_KEY)).toBeNull();
  });
});
