// The tones as one list: the shipped system tones and the user's own, which the back end stores. System
// tones can be neither changed nor deleted.
import { invokeCommand } from "../../bridge/ipc";
import { getLogger } from "../../bridge/logger";
import { createIntl } from "../../i18n/locale";
import type { ToneRecord } from "../../types/records";
import type { StoredTone } from "../../types/wire";
import { SYSTEM_TONE_SPECS } from "./systemTones";

const log = getLogger();

export const SYSTEM_TONE_MODIFY_REFUSED = "System tones cannot be modified.";
export const SYSTEM_TONE_DELETE_REFUSED = "System tones cannot be deleted.";

export interface ToneRepository {
  listTones(): Promise<ToneRecord[]>;
  upsertTone(tone: ToneRecord): Promise<ToneRecord>;
  deleteTone(id: string): Promise<void>;
}

const SYSTEM_IDS = new Set(SYSTEM_TONE_SPECS.map((s) => s.id));

export function isSystemToneId(id: string): boolean {
  return SYSTEM_IDS.has(id);
}

/** The system tones with names and descriptions in the interface language of this moment. */
export function systemTones(): ToneRecord[] {
  const intl = createIntl();
  return SYSTEM_TONE_SPECS.map((spec) => {
    const tone: ToneRecord = {
      id: spec.id,
      name: intl.formatText({ id: spec.nameId, defaultMessage: spec.name }),
      promptTemplate: spec.promptTemplate,
      isSystem: true,
      createdAt: 0,
      sortOrder: spec.sortOrder,
    };
    if (spec.description !== undefined) {
      tone.description = intl.formatText({ id: spec.descriptionId!, defaultMessage: spec.description });
    }
    if (spec.isDeprecated) tone.isDeprecated = true;
    if (spec.shouldDisablePostProcessing) tone.shouldDisablePostProcessing = true;
    return tone;
  });
}

export const toneFromStored = (stored: StoredTone): ToneRecord => ({
  id: stored.id,
  name: stored.name,
  promptTemplate: stored.promptTemplate,
  isSystem: false,
  createdAt: stored.createdAt,
  sortOrder: stored.sortOrder,
});

export const toneToStored = (tone: ToneRecord): StoredTone => ({
  id: tone.id,
  name: tone.name,
  promptTemplate: tone.promptTemplate,
  createdAt: tone.createdAt,
  sortOrder: tone.sortOrder,
});

export const listTonesInternal = () => invokeCommand("tone_list", {});
export const upsertToneInternal = (tone: StoredTone) => invokeCommand("tone_upsert", { tone });
export const deleteToneInternal = (id: string) => invokeCommand("tone_delete", { id });

export class LocalToneRepository implements ToneRepository {
  async listTones(): Promise<ToneRecord[]> {
    let stored: ToneRecord[] = [];
    try {
      stored = (await listTonesInternal()).map(toneFromStored);
    } catch (error) {
      log.warning(`Failed to load user-defined styles, falling back to built-in styles: ${String(error)}`);
    }
    // Array.prototype.sort is stable: ties keep system tones first, then the back end's order.
    return [...systemTones(), ...stored].sort((a, b) => a.sortOrder - b.sortOrder);
  }

  async upsertTone(tone: ToneRecord): Promise<ToneRecord> {
    if (tone.isSystem) throw new Error(SYSTEM_TONE_MODIFY_REFUSED);
    return toneFromStored(await upsertToneInternal(toneToStored(tone)));
  }

  async deleteTone(id: string): Promise<void> {
    if (isSystemToneId(id)) throw new Error(SYSTEM_TONE_DELETE_REFUSED);
    await deleteToneInternal(id);
  }
}

export function getToneRepository(): ToneRepository {
  return new LocalToneRepository();
}
