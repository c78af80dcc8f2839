// The app targets as the tones page and the settings change them: loaded once at start (dropping icon
// paths whose file is gone), a tone or a paste key given to one, one removed.
import { getLogger } from "../../bridge/logger";
import { getAppTargetRepository } from "../../repos/recordRepositories";
import { getStorageRepository } from "../../repos/remoteRepositories";
import { forgetAppTarget, putAppTarget, putLoadedAppTargets, setAppTargetsStatus } from "../../state/appTargets";
import { showErrorSnackbar } from "../../state/notices";
import { getState } from "../../state/store";
import type { AppTarget } from "../../types/records";

const log = getLogger();

export const APP_TARGET_NOT_REGISTERED = "App target is not registered.";
export const TERMINAL_PASTE_KEYBIND = "ctrl+shift+v";

const messageOf = (error: unknown, fallback: string) =>
  error instanceof Error && error.message ? error.message : typeof error === "string" && error ? error : fallback;

/** The stored targets into the store; a target whose icon file is missing is stored again without it. */
export async function loadAppTargets(): Promise<void> {
  setAppTargetsStatus("loading");
  let targets: AppTarget[];
  try {
    targets = await getAppTargetRepository().listAppTargets();
  } catch (error) {
    log.error("Failed to load app targets", error);
    setAppTargetsStatus("error");
    throw error;
  }
  const withIcon = targets.filter((t) => t.iconPath);
  if (withIcon.length > 0) {
    let present: boolean[] | null = null;
    try {
      present = await getStorageRepository().existsMany(withIcon.map((t) => t.iconPath!));
    } catch (error) {
      log.warning(`Failed to check app icon files: ${String(error)}`);
    }
    if (present) {
      const missing = withIcon.filter((_, i) => present![i] === false);
      if (missing.length > 0) log.info(`Clearing ${missing.length} app icon(s) missing from disk`);
      const cleared = new Map<string, AppTarget>();
      await Promise.all(
        missing.map(async (target) => {
          try {
            cleared.set(target.id, await upsertWith(target, { iconPath: null }));
          } catch (error) {
            log.error(`Failed to clear missing app icon: ${String(error)}`);
            cleared.set(target.id, { ...target, iconPath: null });
          }
        }),
      );
      targets = targets.map((t) => cleared.get(t.id) ?? t);
    }
  }
  putLoadedAppTargets(targets);
}

function upsertWith(target: AppTarget, change: Partial<AppTarget>): Promise<AppTarget> {
  const next = { ...target, ...change };
  return getAppTargetRepository().upsertAppTarget({
    id: next.id,
    name: next.name,
    toneId: next.toneId ?? null,
    iconPath: next.iconPath ?? null,
    pasteKeybind: next.pasteKeybind ?? null,
  });
}

async function changeTarget(id: string, change: Partial<AppTarget>, logText: string, failureText: string): Promise<void> {
  const target = getState().appTargetById[id];
  try {
    if (!target) throw new Error(APP_TARGET_NOT_REGISTERED);
    putAppTarget(await upsertWith(target, change));
  } catch (error) {
    log.error(logText, error);
    showErrorSnackbar(messageOf(error, failureText));
    throw error;
  }
}

export const setAppTargetTone = (id: string, toneId: string | null) =>
  changeTarget(id, { toneId }, "Failed to update app target tone", "Failed to update app target tone.");

/** null is the default paste (Ctrl+V); "ctrl+shift+v" the terminals' one. */
export const setAppTargetPasteKeybind = (id: string, pasteKeybind: string | null) =>
  changeTarget(id, { pasteKeybind }, "Failed to update app target paste keybind", "Failed to update app target paste keybind.");

export async function removeAppTarget(id: string): Promise<void> {
  try {
    await getAppTargetRepository().deleteAppTarget(id);
  } catch (error) {
    log.error("Failed to delete app target", error);
    showErrorSnackbar(messageOf(error, "Failed to remove the app."));
    throw error;
  }
  forgetAppTarget(id);
}
