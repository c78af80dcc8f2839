// The home page's figures, computed from the user record and the loaded transcriptions.
import dayjs from "dayjs";
import type { ClientState } from "../../state/clientState";
import type { User } from "../../types/records";
import { countWords } from "../../utils/common";

/** The median typing speed the dictation rate is compared with. */
export const TYPING_WPM = 40;
/** Recordings at least this long have the lead-in and the tail taken off their length. */
export const LONG_RECORDING_MS = 4000;
export const LONG_RECORDING_TRIM_MS = 1500;
/** How many recent records the home page loads, and how many it shows. */
export const HOME_RECENT_LOADED = 20;
export const HOME_RECENT_SHOWN = 5;

export interface WordsPerMinute {
  wpm: number;
  sampleCount: number;
}

/** The mean of the per-dictation rates over the listed records; nothing when no record counts. */
export function wordsPerMinute(state: Pick<ClientState, "transcriptionById" | "transcriptions">): WordsPerMinute | null {
  let sum = 0;
  let count = 0;
  for (const id of state.transcriptions.transcriptionIds) {
    const record = state.transcriptionById[id];
    const length = record?.audio?.durationMs;
    if (!record || typeof length !== "number" || !(length > 0) || !record.transcript) continue;
    const words = countWords(record.transcript);
    if (words === 0) continue;
    const effective = length >= LONG_RECORDING_MS ? length - LONG_RECORDING_TRIM_MS : length;
    sum += words / (effective / 60000);
    count += 1;
  }
  return count === 0 ? null : { wpm: Math.round(sum / count), sampleCount: count };
}

/** This month's words, or 0 when the counter still belongs to an earlier month. */
export function wordsThisMonth(user: User | null, now = dayjs()): number {
  if (!user) return 0;
  return user.wordsThisMonthMonth === now.format("YYYY-MM") ? user.wordsThisMonth : 0;
}

/** The streak while it still runs (a dictation today or yesterday), else 0. */
export function currentStreak(user: User | null, now = dayjs()): number {
  if (!user?.streak || !user.streakRecordedAt) return 0;
  const today = now.format("YYYY-MM-DD");
  const yesterday = now.subtract(1, "day").format("YYYY-MM-DD");
  return user.streakRecordedAt === today || user.streakRecordedAt === yesterday ? user.streak : 0;
}
