// What the tone pages, the pill and the hotkeys do with tones: load, save, delete, mark the default, choose
// the styling mode, the active list and the selection, and step through the active tones while dictating;
// and saving the user's language, which the tones listed depend on.
import { emitToWindow } from "../../bridge/ipc";
import { getLogger } from "../../bridge/logger";
import { createIntl } from "../../i18n/locale";
import { showSnackbar } from "../../state/notices";
import { getState } from "../../state/store";
import { forgetTone, putTones, selectToneOnTonesPage } from "../../state/tones";
import { writeLocalValue } from "../../state/localValues";
import type { ToneRecord } from "../../types/records";
import { showToast } from "../toast/showToast";
import { updatePreferences, updateUser } from "../user/userActions";
import { getActiveToneIds, getSelectedToneId, getToneById } from "./selectors";
import { getToneRepository } from "./toneRepository";

const log = getLogger();

export const TONE_TOOLTIP_MS = 2000;

const messageOf = (error: unknown, fallback: string) =>
  error instanceof Error && error.message ? error.message : typeof error === "string" && error ? error : fallback;

function failWith(error: unknown, fallback: string): never {
  showSnackbar(messageOf(error, fallback), { mode: "error" });
  throw error;
}

export async function loadTones(): Promise<void> {
  putTones(await getToneRepository().listTones());
}

/** Saves the user's primary dictation language, then lists the tones again: which tones show depends on it. */
export async function setPreferredLanguage(code: string | null): Promise<void> {
  await updateUser((u) => void (u.preferredLanguage = code), "Failed to save preferred language. Please try again.");
  await loadTones();
}

export async function saveTone(tone: ToneRecord): Promise<void> {
  try {
    const saved = await getToneRepository().upsertTone(tone);
    putTones([saved]);
    selectToneOnTonesPage(saved.id);
    await activateTone(saved.id);
    showSnackbar("Tone saved successfully", { mode: "success" });
  } catch (error) {
    failWith(error, "Failed to save tone.");
  }
}

export async function removeTone(id: string): Promise<void> {
  try {
    await getToneRepository().deleteTone(id);
    forgetTone(id);
    const prefs = getState().userPrefs;
    if (prefs && !prefs.activeToneId) {
      await updatePreferences((prefs) => {
        prefs.activeToneId = null;
      });
    }
    showSnackbar("Tone deleted successfully", { mode: "success" });
  } catch (error) {
    failWith(error, "Failed to delete tone.");
  }
}

export async function setDefaultTone(id: string | null): Promise<void> {
  if (!getState().userPrefs) {
    showSnackbar("User preferences not found", { mode: "error" });
    throw new Error("User preferences not found");
  }
  try {
    await updatePreferences((prefs) => {
      prefs.activeToneId = id;
    });
    showSnackbar(id ? "Default tone set" : "Default tone cleared", { mode: "success" });
  } catch (error) {
    failWith(error, "Failed to set active tone.");
  }
}

export const setStylingMode = (mode: "app" | "manual") =>
  updateUser((user) => {
    user.stylingMode = mode;
  }, "Failed to save styling mode preference. Please try again.");

export const setActiveToneIds = (ids: string[]) =>
  updateUser((user) => {
    user.activeToneIds = [...ids];
  }, "Failed to update active styles. Please try again.");

export async function selectTone(id: string): Promise<void> {
  await updateUser((user) => {
    user.selectedToneId = id;
  }, "Failed to select style. Please try again.");
  writeLocalValue("qorda:checklist-writing-style", true);
}

export const activateTone = (id: string) =>
  updateUser((user) => {
    const active = user.activeToneIds ?? [];
    user.activeToneIds = active.includes(id) ? active : [id, ...active];
    user.selectedToneId = id;
  }, "Failed to activate style. Please try again.");

export const deselectTone = (id: string) =>
  updateUser((user) => {
    user.activeToneIds = (user.activeToneIds ?? []).filter((x) => x !== id);
  }, "Failed to deselect style. Please try again.");

export function flashToneTooltip(): Promise<void> {
  return emitToWindow("pill-overlay", "flash_pill_tooltip", { duration: TONE_TOOLTIP_MS });
}

async function switchTone(direction: 1 | -1): Promise<void> {
  const state = getState();
  const active = getActiveToneIds(state);
  const selected = getSelectedToneId(state);
  if (active.length <= 1) {
    const toneName = getToneById(state, selected)?.name || selected;
    const message = createIntl().formatText(
      { id: "tonename_is_your_only_active_tone_add_more_tones_from_the_to", defaultMessage: '"{toneName}" is your only active tone. Add more tones from the Tone page.' },
      { toneName },
    );
    await showToast({ title: "Tone not changed", message, toastType: "info" });
    return;
  }
  const next = active[(active.indexOf(selected) + direction + active.length) % active.length];
  log.verbose(`Switching tone to ${next}`);
  await selectTone(next);
  await flashToneTooltip();
}

export const switchToneForward = () => switchTone(1);
export const switchToneBackward = () => switchTone(-1);
