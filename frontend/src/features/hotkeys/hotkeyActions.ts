// Changes of the stored hotkeys made by the settings: save and delete one hotkey, and replace the
// dictation-language hotkeys as a whole. The store changes first; the back end follows.
//
// A capture saves every growth of the held keys into one hotkey, so its writes go out one at a time per
// hotkey id and a write that is overtaken before it leaves is dropped: the last combination is the one
// stored, whatever order the back end answers in.
import { getLogger } from "../../bridge/logger";
import { getHotkeyRepository } from "../../repos/recordRepositories";
import { putHotkey, removeHotkeyFromStore, replaceHotkeys } from "../../state/hotkeys";
import { showErrorSnackbar } from "../../state/notices";
import { getState } from "../../state/store";
import type { ClientState } from "../../state/clientState";
import type { Hotkey } from "../../types/records";
import { setPreferredLanguage } from "../tones/toneActions";
import { currentUserOf } from "../user/userActions";
import { getHotkeyCombos, LANGUAGE_ACTION_PREFIX, syncHotkeyCombos } from "./hotkeys";

const log = getLogger();

export const SAVE_HOTKEY_FAILED = "Failed to save hotkey. Please try again.";
export const DELETE_HOTKEY_FAILED = "Failed to delete hotkey. Please try again.";

type Write = { kind: "save"; hotkey: Hotkey } | { kind: "delete"; id: string };

interface Lane {
  running: boolean;
  next: { write: Write; waiters: { resolve: () => void; reject: (error: unknown) => void }[] } | null;
}

const lanes = new Map<string, Lane>();

async function perform(write: Write): Promise<void> {
  if (write.kind === "save") await getHotkeyRepository().saveHotkey(write.hotkey);
  else await getHotkeyRepository().deleteHotkey(write.id);
}

async function drain(id: string, lane: Lane): Promise<void> {
  lane.running = true;
  while (lane.next) {
    const { write, waiters } = lane.next;
    lane.next = null;
    try {
      await perform(write);
      waiters.forEach((w) => w.resolve());
    } catch (error) {
      waiters.forEach((w) => w.reject(error));
    }
  }
  lane.running = false;
  lanes.delete(id);
}

/**
 * Sends `write` for hotkey `id` once the write before it has been answered; a write still waiting is
 * replaced, and its caller settles with the write that replaced it.
 */
function enqueue(id: string, write: Write): Promise<void> {
  let lane = lanes.get(id);
  if (!lane) {
    lane = { running: false, next: null };
    lanes.set(id, lane);
  }
  const promise = new Promise<void>((resolve, reject) => {
    const waiters = lane.next?.waiters ?? [];
    waiters.push({ resolve, reject });
    lane.next = { write, waiters };
  });
  if (!lane.running) void drain(id, lane);
  return promise;
}

/** Stores {id or a new UUID, action, keys or none}, then pushes the combinations; fails with the back end's error. */
export async function writeHotkey(actionName: string, id?: string, keys?: readonly string[]): Promise<Hotkey> {
  const hotkey: Hotkey = { id: id ?? crypto.randomUUID(), actionName, keys: [...(keys ?? [])] };
  putHotkey(hotkey);
  await enqueue(hotkey.id, { kind: "save", hotkey });
  void syncHotkeyCombos();
  return hotkey;
}

/** The settings' save: a failure is logged and shown; the store keeps the change. */
export async function saveHotkey(actionName: string, id?: string, keys?: readonly string[]): Promise<void> {
  try {
    await writeHotkey(actionName, id, keys);
  } catch (error) {
    log.error("Failed to save hotkey", error);
    showErrorSnackbar(SAVE_HOTKEY_FAILED);
  }
}

export async function deleteHotkey(id: string): Promise<void> {
  removeHotkeyFromStore(id);
  try {
    await enqueue(id, { kind: "delete", id });
    void syncHotkeyCombos();
  } catch (error) {
    log.error("Failed to delete hotkey", error);
    showErrorSnackbar(DELETE_HOTKEY_FAILED);
  }
}

/** The saved hotkeys of an action in load order; the first is the primary. */
export function savedHotkeysOf(state: ClientState, actionName: string): Hotkey[] {
  return state.settings.hotkeyIds.map((id) => state.hotkeyById[id]).filter((h): h is Hotkey => h?.actionName === actionName);
}

/** Two combinations overlap when the shorter (either, at equal length) is non-empty and inside the other. */
export function combosOverlap(a: readonly string[], b: readonly string[]): boolean {
  const [short, long] = a.length <= b.length ? [a, b] : [b, a];
  if (short.length === 0) return false;
  const other = new Set(long.map((k) => k.toLowerCase()));
  return short.every((k) => other.has(k.toLowerCase()));
}

/** Whether an effective combination of `actionName` overlaps one of another action that has saved keys. */
export function hasHotkeyOverlap(state: ClientState, actionName: string): boolean {
  const withKeys = new Set(
    Object.values(state.hotkeyById)
      .filter((h) => h.keys.length > 0)
      .map((h) => h.actionName),
  );
  if (!withKeys.has(actionName)) return false;
  const mine = getHotkeyCombos(state, actionName);
  for (const other of withKeys) {
    if (other === actionName) continue;
    for (const combo of getHotkeyCombos(state, other)) if (mine.some((m) => combosOverlap(m, combo))) return true;
  }
  return false;
}

/** One row of the dictation-language dialog. */
export interface LanguageRow {
  language: string;
  keys: string[];
}

/**
 * Saves the dialog's rows: the first row's language becomes the preferred language and its keys the
 * "dictate" hotkey; each further row becomes an "additional-language:" hotkey in place of the old ones.
 * The new hotkeys are stored before the old are deleted, and a failure reloads the hotkeys as stored, so
 * no failure leaves the user without a working hotkey or the page believing in one the back end lacks.
 */
export async function saveDictationLanguages(rows: readonly LanguageRow[], storedLanguage: string): Promise<void> {
  const [primary, ...extras] = rows;
  if (!primary) return;
  const state = getState();
  if (primary.language !== storedLanguage) {
    try {
      await setPreferredLanguage(primary.language);
    } catch {
      return; // shown by the user's save
    }
  }
  const oldLanguageIds = state.settings.hotkeyIds.filter((id) => state.hotkeyById[id]?.actionName.startsWith(LANGUAGE_ACTION_PREFIX));
  const dictateId = Object.values(getState().hotkeyById).find((h) => h.actionName === "dictate")?.id;
  try {
    for (const id of oldLanguageIds) removeHotkeyFromStore(id);
    await writeHotkey("dictate", dictateId, primary.keys);
    for (const row of extras) await writeHotkey(LANGUAGE_ACTION_PREFIX + row.language, undefined, row.keys);
    for (const id of oldLanguageIds) await enqueue(id, { kind: "delete", id });
  } catch (error) {
    log.error("Failed to save dictation languages", error);
    showErrorSnackbar(error);
    await reloadHotkeys();
  } finally {
    void syncHotkeyCombos();
  }
}

async function reloadHotkeys(): Promise<void> {
  try {
    replaceHotkeys(await getHotkeyRepository().listHotkeys());
  } catch (error) {
    log.error("Failed to load hotkeys", error);
  }
}

/** The dialog's rows as the store holds them: the primary language with "dictate", then each language hotkey. */
export function languageRowsOf(state: ClientState, defaultLanguage: string): LanguageRow[] {
  const primary: LanguageRow = {
    language: currentUserOf(state)?.preferredLanguage || defaultLanguage,
    keys: [...(getHotkeyCombos(state, "dictate")[0] ?? [])],
  };
  const extras = state.settings.hotkeyIds
    .map((id) => state.hotkeyById[id])
    .filter((h) => h?.actionName.startsWith(LANGUAGE_ACTION_PREFIX))
    .map((h) => ({
      language: h.actionName.slice(LANGUAGE_ACTION_PREFIX.length),
      keys: [...(getHotkeyCombos(state, h.actionName)[0] ?? [])],
    }));
  return [primary, ...extras];
}

export function resetHotkeyWritesForTests(): void {
  lanes.clear();
}
