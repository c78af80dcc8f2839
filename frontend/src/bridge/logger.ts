// Front-end logging: every record goes to the back end's log (file, standard output and its "log://log"
// stream) through the logging plugin. The main window also mirrors that stream into the web view's console
// and reports uncaught errors and unhandled rejections.
import type { CommandArgs } from "./commands";
import { invokeCommand, listenEvent } from "./ipc";

export enum LogLevel {
  Trace = 1,
  Debug = 2,
  Info = 3,
  Warn = 4,
  Error = 5,
}

/** One value as it appears in a log message. */
export function formatLogValue(value: unknown): string {
  if (typeof value === "string") return value;
  if (value instanceof Error) return value.stack || value.message;
  try {
    const json = JSON.stringify(value);
    if (json !== undefined) return json;
  } catch {
    // cyclic or otherwise unserialisable: use the plain text form below
  }
  return String(value);
}

export function formatLogMessage(values: unknown[]): string {
  return values.map(formatLogValue).join(" ");
}

// Frames look like "    at fn (url:1:2)" / "    at url:1:2" (Chromium) or "fn@url:1:2" / "@url:1:2" (WebKit).
const V8_FRAME = /^\s*at (?:(.+?) \()?(.+):(\d+):(\d+)\)?$/;
const JSC_FRAME = /^(.*?)@(.+):(\d+):(\d+)$/;

/** The location of the `depth`-th frame of a stack trace, as function@file:line:column. */
export function frameLocation(stack: string | undefined, depth: number): string | undefined {
  if (!stack) return undefined;
  const frames: string[] = [];
  for (const line of stack.split("\n")) {
    const v8 = V8_FRAME.exec(line);
    const jsc = v8 ? null : JSC_FRAME.exec(line.trim());
    const match = v8 ?? jsc;
    if (!match) continue;
    let name = (match[1] ?? "").trim();
    if (v8 && name.startsWith("async ")) name = name.slice(6);
    frames.push(`${name || "<anonymous>"}@${match[2]}:${match[3]}:${match[4]}`);
  }
  return frames[depth];
}

export class FrontendLogger {
  info(...values: unknown[]): void {
    this.record(LogLevel.Info, values);
  }

  warning(...values: unknown[]): void {
    this.record(LogLevel.Warn, values);
  }

  error(...values: unknown[]): void {
    this.record(LogLevel.Error, values);
  }

  verbose(...values: unknown[]): void {
    this.record(LogLevel.Debug, values);
  }

  async stopwatch<T>(label: string, operation: () => Promise<T>): Promise<T> {
    const started = performance.now();
    try {
      const result = await operation();
      this.info(`${label} completed in ${Math.round(performance.now() - started)}ms`);
      return result;
    } catch (error) {
      this.error(`${label} failed in ${Math.round(performance.now() - started)}ms`, error);
      throw error;
    }
  }

  // Frame 0 is this method, frame 1 the logger method (or handler) that called it.
  private record(level: LogLevel, values: unknown[]): void {
    send(level, formatLogMessage(values), frameLocation(topOfStack(2), 1));
  }
}

/**
 * A stack trace of the innermost `frames` frames only. The engine formats every frame it captures (its
 * default keeps a hundred), and the stop logs several lines on its way to the finalize, deep in the store's
 * listeners.
 */
function topOfStack(frames: number): string | undefined {
  const errors = Error as ErrorConstructor & { stackTraceLimit?: unknown };
  const limit = errors.stackTraceLimit;
  if (typeof limit !== "number") return new Error().stack;
  errors.stackTraceLimit = frames;
  try {
    return new Error().stack;
  } finally {
    errors.stackTraceLimit = limit;
  }
}

export function send(level: LogLevel, message: string, location: string | undefined): void {
  const args: CommandArgs<"plugin:log|log"> = { level, message };
  if (location !== undefined) args.location = location;
  // A record that cannot be delivered is dropped here: reporting it through the logger or the
  // unhandled-rejection hook would only produce another undeliverable record.
  invokeCommand("plugin:log|log", args).catch(() => undefined);
}

const logger = new FrontendLogger();

export function getLogger(): FrontendLogger {
  return logger;
}

// ECMA-48 control sequences: CSI (colours, cursor movement), OSC, and the two-character escapes.
// eslint-disable-next-line no-control-regex
const ANSI = /\u001b\[[0-?]*[ -/]*[@-~]|\u001b\][^\u0007\u001b]*(?:\u0007|\u001b\\)|\u001b[@-Z\\-_]|\u009b[0-?]*[ -/]*[@-~]/g;

export function stripAnsi(text: string): string {
  return text.replace(ANSI, "");
}

/** Writes one record of the back end's log stream to the console. */
export function writeLogStreamRecord(level: number, message: string): void {
  const text = stripAnsi(message);
  switch (level) {
    case LogLevel.Trace:
      console.log(text);
      break;
    case LogLevel.Debug:
      console.debug(text);
      break;
    case LogLevel.Info:
      console.info(text);
      break;
    case LogLevel.Warn:
      console.warn(text);
      break;
    case LogLevel.Error:
      console.error(text);
      break;
    default:
      throw new Error(`unknown log level ${level}`);
  }
}

let installed = false;

/** Start-up of logging in the main window: the log stream into the console, uncaught errors into the log. */
export async function installLogging(): Promise<void> {
  if (installed) return;
  installed = true;
  window.addEventListener("error", function onUncaughtError(event: ErrorEvent) {
    const message = event.error instanceof Error ? event.error.message : event.message || "unknown";
    send(
      LogLevel.Error,
      `Uncaught error: ${message || "unknown"} at ${event.filename}:${event.lineno}:${event.colno}`,
      frameLocation(new Error().stack, 0),
    );
  });
  window.addEventListener("unhandledrejection", function onUnhandledRejection(event: PromiseRejectionEvent) {
    send(LogLevel.Error, `Unhandled rejection: ${formatLogValue(event.reason)}`, frameLocation(new Error().stack, 0));
  });
  await listenEvent<{ level: number; message: string }>("log://log", (payload) =>
    writeLogStreamRecord(payload.level, payload.message),
  );
}
