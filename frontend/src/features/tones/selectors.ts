// Which tones exist, which are active, which one is selected, and which one a dictation uses.
import type { ClientState } from "../../state/clientState";
import type { ToneRecord } from "../../types/records";
import { effectiveStylingMode } from "../enterprise/enterprise";
import { currentUserOf } from "../user/userActions";
import { DEFAULT_TONE_ID } from "./systemTones";

export const DEFAULT_TONE_MISSING = "Default tone not found in state";

export function getToneById(state: ClientState, id: string | null | undefined): ToneRecord | null {
  if (!id || !Object.prototype.hasOwnProperty.call(state.toneById, id)) return null;
  return state.toneById[id];
}

/** The instruction text of the tone, else of "default". */
export function resolveTone(state: ClientState, id: string | null | undefined): string {
  const tone = getToneById(state, id) ?? getToneById(state, DEFAULT_TONE_ID);
  if (!tone) throw new Error(DEFAULT_TONE_MISSING);
  return tone.promptTemplate;
}

/** The user's active tones that still exist, in their stored order; ["default"] when none remain. */
export function getActiveToneIds(state: ClientState): string[] {
  const ids = (currentUserOf(state)?.activeToneIds ?? []).filter((id) => getToneById(state, id));
  return ids.length > 0 ? ids : [DEFAULT_TONE_ID];
}

export function getSelectedToneId(state: ClientState): string {
  const active = getActiveToneIds(state);
  const selected = currentUserOf(state)?.selectedToneId;
  if (selected && getToneById(state, selected) && active.includes(selected)) return selected;
  return active[0] ?? DEFAULT_TONE_ID;
}

export function getStylingMode(state: ClientState): "app" | "manual" {
  return effectiveStylingMode(state, currentUserOf(state)?.stylingMode) === "manual" ? "manual" : "app";
}

/**
 * The tone of a dictation. In "manual" styling the selected tone. In "app" styling the focused application's
 * tone; an application without one (or with a tone that no longer exists) takes the tone marked as the
 * default on the tones page, as that page promises, and none when there is no such tone either.
 */
export function getDictationToneId(state: ClientState, currentAppToneId?: string | null): string | null {
  if (getStylingMode(state) === "manual") return getSelectedToneId(state);
  if (currentAppToneId && getToneById(state, currentAppToneId)) return currentAppToneId;
  const marked = state.userPrefs?.activeToneId;
  return marked && getToneById(state, marked) ? marked : null;
}

/** The tones the pages list: every current tone, and older ones still in use; the user's own first, newest first. */
export function getVisibleToneIds(state: ClientState): string[] {
  const user = currentUserOf(state);
  const inUse = new Set<string>();
  if (user?.selectedToneId) inUse.add(user.selectedToneId);
  if (state.userPrefs?.activeToneId) inUse.add(state.userPrefs.activeToneId);
  for (const id of user?.activeToneIds ?? []) inUse.add(id);
  for (const target of Object.values(state.appTargetById)) if (target.toneId) inUse.add(target.toneId);
  return Object.values(state.toneById)
    .filter((tone) => !tone.isDeprecated || inUse.has(tone.id))
    .map((tone, index) => ({ tone, index }))
    .sort((a, b) => Number(a.tone.isSystem) - Number(b.tone.isSystem) || b.tone.createdAt - a.tone.createdAt || a.index - b.index)
    .map(({ tone }) => tone.id);
}
