// Small helpers shared by every front-end feature.
import { shellPlatform } from "../bridge/ipc";

export type DetectedPlatform = "darwin" | "win32" | "linux";

export function detectPlatform(userAgent: string = navigator.userAgent): DetectedPlatform {
  const ua = userAgent.toLowerCase();
  if (ua.includes("mac")) return "darwin";
  if (ua.includes("win")) return "win32";
  return "linux";
}

export function isWindows11(userAgent: string = navigator.userAgent): boolean {
  if (detectPlatform(userAgent) !== "win32") return false;
  const nt = userAgent.indexOf("Windows NT 10.0");
  if (nt < 0) return false;
  const match = /build[:/\s]*(\d+)/i.exec(userAgent.slice(nt + "Windows NT 10.0".length));
  return match !== null && Number(match[1]) >= 22000;
}

export type OsPlatform = "macos" | "windows" | "linux" | "unknown";
let osPlatform: OsPlatform | null = null;

export function getOsPlatform(): OsPlatform {
  if (osPlatform === null) {
    let platform: string | null = null;
    try {
      platform = shellPlatform();
    } catch {
      platform = null;
    }
    osPlatform = platform === "macos" || platform === "windows" || platform === "linux" ? platform : "unknown";
  }
  return osPlatform;
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export async function retryAsync<T>(operation: () => Promise<T>, attempts = 3, delayMs = 20): Promise<T> {
  let lastError: unknown = new Error("Retry limit exceeded");
  for (let attempt = 0; attempt < attempts; attempt++) {
    try {
      return await operation();
    } catch (error) {
      lastError = error;
      if (attempt < attempts - 1) await sleep(delayMs);
    }
  }
  throw lastError;
}

export async function runInBatches<T>(batchSize: number, operations: (() => Promise<T>)[]): Promise<T[]> {
  const size = Math.max(1, Math.floor(batchSize));
  const results: T[] = [];
  for (let i = 0; i < operations.length; i += size) {
    results.push(...(await Promise.all(operations.slice(i, i + size).map((op) => op()))));
  }
  return results;
}

export function uniqueInOrder<T>(items: readonly T[]): T[] {
  return [...new Set(items)];
}

export function countWords(text: string): number {
  let count = 0;
  for (const run of text.split(/\s+/)) {
    if (run.length > 0) count += Math.ceil(run.length / 100);
  }
  return count;
}

export function lookupOr<V, F>(
  map: Record<string, V> | null | undefined,
  key: string | null | undefined,
  fallback: F,
): V | F {
  if (map == null || key == null || !Object.prototype.hasOwnProperty.call(map, key)) return fallback;
  const value = map[key];
  return value === undefined ? fallback : value;
}

export function newId(): string {
  return crypto.randomUUID();
}

/** The message of an error value: a text unchanged, an object's `message` text, or else its text form. */
export function errorMessage(error: unknown): string {
  if (typeof error === "string") return error;
  const message = (error as { message?: unknown } | null)?.message;
  return typeof message === "string" ? message : String(error);
}

/** Rejects with "Request timed out" when `promise` has not settled within `ms`. */
export function withTimeout<T>(promise: Promise<T>, ms: number): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error("Request timed out")), ms);
    promise.then(
      (value) => {
        clearTimeout(timer);
        resolve(value);
      },
      (error: unknown) => {
        clearTimeout(timer);
        reject(error);
      },
    );
  });
}
