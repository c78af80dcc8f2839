// Conversions between the back end's record forms (epoch milliseconds, JSON texts) and the front end's.

/** Epoch milliseconds (or a date text) as an ISO 8601 text in UTC with milliseconds. */
export function msToIso(value: number | string): string {
  return new Date(value).toISOString();
}

export function isoToMs(value: string | number): number {
  return typeof value === "number" ? value : new Date(value).getTime();
}

export function orNull<T>(value: T | null | undefined): T | null {
  return value === undefined || value === null ? null : value;
}

/** Copies the listed fields that are present (not undefined, not null) from `source` into `target`. */
export function copyPresent<T extends object>(target: T, source: Record<string, unknown>, keys: readonly string[]): T {
  for (const key of keys) {
    const value = source[key];
    if (value !== undefined && value !== null) (target as Record<string, unknown>)[key] = value;
  }
  return target;
}

export function parseJsonObject(text: unknown): Record<string, unknown> | null {
  if (typeof text !== "string") return null;
  try {
    const value: unknown = JSON.parse(text);
    return typeof value === "object" && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
  } catch {
    return null;
  }
}
