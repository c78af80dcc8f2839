// How the pages write times, durations and sizes. Plain functions; the views pass the locale they run in.
import dayjs from "dayjs";

/** A stored time as the history shows it: "Mar 5, 2025 4:07 PM" (local time). */
export function formatDateTime(time: string | number | Date): string {
  return dayjs(time).format("MMM D, YYYY h:mm A");
}

/** A step's duration: seconds with two decimals from one second on ("1.23s"), else whole ms ("640ms"). */
export function formatDurationMs(ms: number): string {
  return ms >= 1000 ? `${(ms / 1000).toFixed(2)}s` : `${Math.round(ms)}ms`;
}

/** A recording's length as "m:ss", seconds rounded; "0:00" when unknown. */
export function formatClock(ms: number | null | undefined): string {
  const total = ms && Number.isFinite(ms) && ms > 0 ? Math.round(ms / 1000) : 0;
  return `${Math.floor(total / 60)}:${String(total % 60).padStart(2, "0")}`;
}

/** Byte amounts: "512 B", "1.5 KB", "1.00 MB", "2.00 GB" (steps of 1024); a non-finite value is "0 B". */
export function formatBytes(bytes: number): string {
  if (!Number.isFinite(bytes)) return "0 B";
  if (bytes < 1024) return `${Math.round(bytes)} B`;
  const kb = bytes / 1024;
  if (kb < 1024) return `${kb.toFixed(1)} KB`;
  const mb = kb / 1024;
  if (mb < 1024) return `${mb.toFixed(2)} MB`;
  return `${(mb / 1024).toFixed(2)} GB`;
}

const MINUTE = 60_000;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;

/**
 * How long ago a time was, in the interface's locale: `justNow` under a minute; whole minutes, hours or
 * days as a past relative time ("2 hours ago", "yesterday") under a week; older, the month and day, with
 * the year once it is more than 365 days old.
 */
export function formatRelativeAge(time: string | number | Date, options: { now?: number; locale: string; justNow: string }): string {
  const then = new Date(time).getTime();
  const age = (options.now ?? Date.now()) - then;
  if (age < MINUTE) return options.justNow;
  const relative = new Intl.RelativeTimeFormat(options.locale, { numeric: "auto" });
  if (age < HOUR) return relative.format(-Math.floor(age / MINUTE), "minute");
  if (age < DAY) return relative.format(-Math.floor(age / HOUR), "hour");
  if (age < 7 * DAY) return relative.format(-Math.floor(age / DAY), "day");
  const date: Intl.DateTimeFormatOptions = { month: "short", day: "numeric" };
  if (age > 365 * DAY) date.year = "numeric";
  return new Intl.DateTimeFormat(options.locale, date).format(new Date(then));
}

/**
 * The user's request as the pill shows it: whitespace collapsed; up to 9 words whole, else the first 4
 * words, "...", and the last 5. Null when blank.
 */
export function shortRequest(text: string | null | undefined): string | null {
  const words = (text ?? "").trim().split(/\s+/).filter(Boolean);
  if (words.length === 0) return null;
  if (words.length <= 9) return words.join(" ");
  return `${words.slice(0, 4).join(" ")} ... ${words.slice(-5).join(" ")}`;
}
