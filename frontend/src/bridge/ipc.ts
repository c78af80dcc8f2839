// The page's only door to the back end: commands, events and window-addressed events, spoken over the
// object that the shell injects into every window at document start (window.__QORDA_IPC__).
import type { CommandAnswer, CommandArgs, CommandName, NoArgs } from "./commands";

export type WindowLabel = "main" | "pill-overlay" | "toast-overlay";

export interface QordaIpc {
  readonly windowLabel: WindowLabel;
  readonly platform: string;
  readonly family: string;
  /** Replacements of the outside services' origins, by name (see endpoints.ts); absent when none were given. */
  readonly endpoints?: Record<string, string>;
  invoke(cmd: string, args?: unknown, options?: InvokeOptions): Promise<unknown>;
  transformCallback(fn: (data: unknown) => void, once?: boolean): number;
  unregisterCallback(id: number): void;
  runCallback(id: number, data: unknown): void;
}

declare global {
  interface Window {
    __QORDA_IPC__?: QordaIpc;
  }
}

export const IPC_UNAVAILABLE = "The application bridge is not available in this page";

function ipc(): QordaIpc | undefined {
  return typeof window === "undefined" ? undefined : window.__QORDA_IPC__;
}

/** Label of the window this page runs in, as the shell told it; "main" when no shell is present. */
export function currentWindowLabel(): WindowLabel {
  return ipc()?.windowLabel ?? "main";
}

/** Platform word the shell reports ("linux"), or null without a shell. */
export function shellPlatform(): string | null {
  return ipc()?.platform ?? null;
}

export type { RawBody } from "./commands";

export interface InvokeOptions {
  headers?: Record<string, string>;
  /**
   * A long answer comes in one script evaluation ahead of its response instead of as its body, in about
   * half the time (docs/shell-ipc.md). A click's activation does not reach what such an answer starts, so
   * only callers that start no audio or other gesture-bound work from it ask for this.
   */
  ahead?: boolean;
}

/** The arguments after the command's name: optional for a command that takes none. */
type InvokeRest<C extends CommandName> =
  NoArgs extends CommandArgs<C> ? [args?: CommandArgs<C>, options?: InvokeOptions] : [args: CommandArgs<C>, options?: InvokeOptions];

/**
 * Calls one back-end command or plugin operation of the command map. `args` is a JSON object, or raw bytes
 * (ArrayBuffer or a typed array) sent as the request body with `headers`. Rejects with the command's error
 * value (its text).
 */
export function invokeCommand<C extends CommandName>(command: C, ...[args, options]: InvokeRest<C>): Promise<CommandAnswer<C>> {
  const bridge = ipc();
  if (!bridge) return Promise.reject(IPC_UNAVAILABLE);
  return bridge.invoke(command, args ?? {}, options) as Promise<CommandAnswer<C>>;
}

/** What the shell hands a listener: the event's name, its listen id and the JSON payload. */
export interface EventRecord<P = unknown> {
  event: string;
  id: number;
  payload: P;
}

export type Unlisten = () => void;

/**
 * Listens for an event from the back end or another window. The handler gets the payload only. The answer is
 * the unsubscribe function: it drops the local callback and asks the shell to forget the listener.
 */
export async function listenEvent<P = unknown>(event: string, handler: (payload: P) => void): Promise<Unlisten> {
  const bridge = ipc();
  if (!bridge) throw IPC_UNAVAILABLE;
  const handlerId = bridge.transformCallback((data) => handler((data as EventRecord<P>).payload));
  let eventId: number;
  try {
    eventId = await invokeCommand("plugin:event|listen", {
      event,
      target: { kind: "Any" },
      handler: handlerId,
    });
  } catch (error) {
    bridge.unregisterCallback(handlerId);
    throw error;
  }
  let done = false;
  return () => {
    if (done) return;
    done = true;
    bridge.unregisterCallback(handlerId);
    // A failed unlisten leaves only a listener whose callback is gone; nothing more can be done about it.
    invokeCommand("plugin:event|unlisten", { event, eventId }).catch(() => undefined);
  };
}

/** Sends an event to the listeners of one window. */
export async function emitToWindow(label: WindowLabel, event: string, payload: unknown): Promise<void> {
  await invokeCommand("plugin:event|emit_to", { target: { kind: "AnyLabel", label }, event, payload });
}
