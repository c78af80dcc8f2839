// Application updates as the main window drives them: the check through the shell's updater, the dialog's
// flags, the installation with its progress, the restart, and the main window surfaced after it.
import { invokeCommand, listenEvent } from "../../bridge/ipc";
import type { UpdateMetadata } from "../../bridge/commands";
import { getLogger } from "../../bridge/logger";
import { createIntl } from "../../i18n/locale";
import { showErrorSnackbar } from "../../state/notices";
import { getState } from "../../state/store";
import { changeUpdater, resetUpdater } from "../../state/updater";
import { showToast } from "../toast/showToast";
import { surfaceMainWindow } from "../windows/surface";

export const UPDATE_CHECK_INTERVAL_MS = 60_000;
export const DISMISS_MS = 3 * 24 * 60 * 60 * 1000;
export const UPDATE_TOAST_MS = 8000;
export const SURFACE_ON_LAUNCH_KEY = "qorda:surface-main-window-on-launch";
export const PROGRESS_EVENT = "updater://download-progress";
export const INSTALL_FAILED_TEXT = "Failed to install update. Please try again.";

const log = getLogger();

// Outside the store: the handle of the last update found, and the running check and installation.
let handle: UpdateMetadata | null = null;
let checking: Promise<boolean> | null = null;
let installing: Promise<void> | null = null;

async function release(text: string): Promise<void> {
  const held = handle;
  handle = null;
  if (!held) return;
  try {
    await invokeCommand("plugin:resources|close", { rid: held.rid });
  } catch (error) {
    log.error(text, error);
  }
}

const message = (error: unknown) => (error instanceof Error ? error.message : String(error));

async function runCheck(): Promise<boolean> {
  changeUpdater({ status: "checking", errorMessage: null, downloadProgress: null, downloadedBytes: null, totalBytes: null });
  let found: UpdateMetadata | null;
  try {
    found = await invokeCommand("plugin:updater|check", {});
  } catch (error) {
    log.error("Failed to check for updates", error);
    changeUpdater({ status: "error", errorMessage: message(error) });
    return false;
  }
  if (!found) {
    await release("Failed to close update resource");
    resetUpdater();
    return false;
  }
  await release("Failed to close previous update resource");
  handle = found;
  const { updater } = getState();
  const ignore = getState().userPrefs?.ignoreUpdateDialog ?? false;
  const opens = !ignore && !updater.dialogOpen && (updater.dismissedUntil === null || updater.dismissedUntil <= Date.now());
  changeUpdater({
    status: "ready",
    currentVersion: found.currentVersion,
    availableVersion: found.version,
    releaseDate: found.date ?? null,
    releaseNotes: found.body ?? null,
    errorMessage: null,
    downloadProgress: null,
    downloadedBytes: null,
    totalBytes: null,
    ...(opens ? { dialogOpen: true } : {}),
  });
  if (opens) {
    const intl = createIntl();
    await showToast({
      title: intl.formatText({ defaultMessage: "New update available", id: "new_update_available" }),
      message: intl.formatText({ defaultMessage: "Version {version} is ready to install.", id: "version_version_is_ready_to_install" }, { version: found.version }),
      toastType: "info",
      action: "surface_window",
      duration: UPDATE_TOAST_MS,
    }).catch((error: unknown) => log.error("Failed to show the update toast", error));
  }
  return true;
}

/** Looks for an update; answers whether one is available. A check already running is awaited. */
export function checkForUpdates(): Promise<boolean> {
  if (checking) return checking;
  const { status } = getState().updater;
  if (status === "downloading" || status === "installing") return Promise.resolve(false);
  checking = runCheck().finally(() => {
    checking = null;
  });
  return checking;
}

/** "Update ready": the dialog for the update held, else a fresh check. */
export async function openUpdateDialog(): Promise<void> {
  if (handle) changeUpdater({ dialogOpen: true, errorMessage: null });
  else await checkForUpdates();
}

/** "Later", or closing the dialog while nothing runs: hidden for three days. */
export function dismissUpdateDialog(now: number = Date.now()): void {
  changeUpdater({ dialogOpen: false, dismissedUntil: now + DISMISS_MS });
}

type ProgressEvent = { event: "Started"; data: { contentLength: number | null } } | { event: "Progress"; data: { chunkLength: number } } | { event: "Finished" };

async function runInstall(): Promise<void> {
  const held = handle;
  if (!held) return;
  changeUpdater({ status: "downloading", errorMessage: null, dialogOpen: true, downloadProgress: null, downloadedBytes: 0, totalBytes: null });
  let total: number | null = null;
  let received = 0;
  const unlisten = await listenEvent<ProgressEvent>(PROGRESS_EVENT, (e) => {
    if (e.event === "Started") {
      total = e.data.contentLength ?? null;
      changeUpdater({ status: "downloading", totalBytes: total, downloadedBytes: 0, downloadProgress: total && total > 0 ? 0 : null });
    } else if (e.event === "Progress") {
      received += e.data.chunkLength;
      changeUpdater({ downloadedBytes: received, downloadProgress: total && total > 0 ? Math.min(1, Math.max(0, received / total)) : null });
    } else if (e.event === "Finished") {
      changeUpdater({ status: "installing", downloadedBytes: total ?? received, ...(total !== null ? { downloadProgress: 1 } : {}) });
    }
  });
  try {
    await invokeCommand("plugin:updater|download_and_install", { rid: held.rid });
  } catch (error) {
    log.error("Failed to download or install update", error);
    changeUpdater({ status: "error", errorMessage: message(error), dialogOpen: true, downloadProgress: null, downloadedBytes: null, totalBytes: null });
    showErrorSnackbar(INSTALL_FAILED_TEXT);
    return;
  } finally {
    unlisten();
  }
  changeUpdater({ status: "installing" });
  try {
    localStorage.setItem(SURFACE_ON_LAUNCH_KEY, "1");
  } catch (error) {
    log.error("Failed to mark surface window flag", error);
  }
  await release("Failed to close update resource");
  try {
    await invokeCommand("plugin:process|restart", {});
  } catch (error) {
    log.error("Failed to close update resource", error);
  }
}

/** "Update", or the tray's item: downloads, verifies and installs, then restarts. */
export function installUpdate(): Promise<void> {
  if (installing) return installing;
  installing = runInstall().finally(() => {
    installing = null;
  });
  return installing;
}

/** At the main window's start: after an update's restart, bring the window to the front once. */
export function surfaceAfterUpdate(): void {
  let flag: string | null = null;
  try {
    flag = localStorage.getItem(SURFACE_ON_LAUNCH_KEY);
    localStorage.removeItem(SURFACE_ON_LAUNCH_KEY);
  } catch (error) {
    log.warning("Failed to read surface window flag", error);
  }
  if (flag === "1") void surfaceMainWindow();
}

/** The check at start and every minute, never overlapping; the first run postpones the dialog first. */
export function startPeriodicUpdateCheck(): () => void {
  let first = true;
  let running = false;
  const run = async () => {
    if (running) return;
    running = true;
    try {
      if (first) {
        first = false;
        dismissUpdateDialog();
      }
      const available = await checkForUpdates();
      await invokeCommand("set_menu_icon", { variant: available ? "update" : "default" }).catch((error: unknown) =>
        log.error("Failed to set the tray icon", error),
      );
    } finally {
      running = false;
    }
  };
  void run();
  const timer = setInterval(() => void run(), UPDATE_CHECK_INTERVAL_MS);
  return () => clearInterval(timer);
}

/** The tray's "Install Update": the window comes to the front and the installation starts. */
export function startTrayInstall(): () => void {
  let unlisten: (() => void) | null = null;
  let stopped = false;
  void listenEvent("tray-install-update", () => {
    void surfaceMainWindow();
    void installUpdate();
  }).then((u) => (stopped ? u() : (unlisten = u)));
  return () => {
    stopped = true;
    unlisten?.();
  };
}


/** For tests: forget the held handle and the running work. */
export function resetUpdaterForTests(): void {
  handle = null;
  checking = null;
  installing = null;
}
