// A stand-in for the shell's injected window.__QORDA_IPC__: it records every invoke (command, arguments,
// raw body and headers, as the shell would receive them) and answers from a script. Events work as in the
// shell: listen/unlisten/emit_to through the event plugin, delivery through runCallback.
//
// `installFakeIpc` is self-contained (it refers to nothing outside its body), so page tests can hand it to
// the browser as an init script; unit tests call it on jsdom's window.

export interface InvokeRecord {
  command: string;
  args: unknown;
  /** The request body as the shell gets it: JSON text, or the raw bytes. */
  body: string | number[];
  headers: Record<string, string>;
}

/**
 * A scripted answer: a value, a failure `{ __error: text }`, the named argument `{ __echo: key }`, one answer
 * per value of an argument `{ __byArg: key, answers: { value: answer } }` (a missing value fails), or a
 * function of the arguments (unit tests only: page tests hand the script to the browser as JSON).
 */
export type ScriptedAnswer = unknown;

export interface FakeIpcOptions {
  windowLabel?: "main" | "pill-overlay" | "toast-overlay";
  answers?: Record<string, ScriptedAnswer>;
  /** Milliseconds before each answer of a command arrives. */
  delays?: Record<string, number>;
  /** The outside services' origins the page should use (the shell's QORDA_PAGE_ENDPOINTS), by name. */
  endpoints?: Record<string, string>;
  /**
   * Answers the HTTP plugin (`plugin:http|fetch` and its companions) with real requests made by this
   * environment's fetch, so shellFetch reaches the tests' servers as it would through the shell.
   */
  passHttp?: boolean;
}

export interface FakeIpc {
  readonly windowLabel: "main" | "pill-overlay" | "toast-overlay";
  readonly platform: "linux";
  readonly family: "unix";
  endpoints: Record<string, string>;
  calls: InvokeRecord[];
  answers: Record<string, ScriptedAnswer>;
  delays: Record<string, number>;
  listeners: { event: string; eventId: number; handler: number }[];
  /** Answers of a command wait for these promises, one per call, in order. */
  gates: Record<string, Promise<unknown>[]>;
  /** Holds back the next answer of `command` until the returned function is called. */
  hold(command: string): () => void;
  invoke(cmd: string, args?: unknown, options?: { headers?: Record<string, string> }): Promise<unknown>;
  transformCallback(fn: (data: unknown) => void, once?: boolean): number;
  unregisterCallback(id: number): void;
  runCallback(id: number, data: unknown): void;
  /** Delivers an event to this window's listeners, as the shell does. */
  emit(event: string, payload: unknown): void;
  callsOf(command: string): InvokeRecord[];
}

export function installFakeIpc(target: Window, options: FakeIpcOptions = {}): FakeIpc {
  const callbacks = new Map<number, { fn: (data: unknown) => void; once: boolean }>();
  let nextCallback = 1;
  let nextEventId = 1;
  const isRaw = (value: unknown) => value instanceof ArrayBuffer || ArrayBuffer.isView(value);
  const bytesOf = (value: ArrayBuffer | ArrayBufferView) =>
    Array.from(
      value instanceof ArrayBuffer ? new Uint8Array(value) : new Uint8Array(value.buffer, value.byteOffset, value.byteLength),
    );

  const fake: FakeIpc = {
    windowLabel: options.windowLabel ?? "main",
    platform: "linux",
    family: "unix",
    endpoints: { ...(options.endpoints ?? {}) },
    calls: [],
    answers: { ...(options.answers ?? {}) },
    delays: { ...(options.delays ?? {}) },
    listeners: [],
    gates: {},

    hold(command) {
      let release!: () => void;
      const gate = new Promise<void>((resolve) => (release = resolve));
      (fake.gates[command] ??= []).push(gate);
      return release;
    },

    invoke(cmd, args, invokeOptions) {
      const raw = isRaw(args);
      const body = raw ? bytesOf(args as ArrayBuffer) : JSON.stringify(args ?? {});
      const headers: Record<string, string> = {
        "Content-Type": raw ? "application/octet-stream" : "application/json",
        ...(raw ? (invokeOptions?.headers ?? {}) : {}),
      };
      // The shell parses what it received; record exactly that, not the caller's live object.
      const received = raw ? body : JSON.parse(body as string);
      fake.calls.push({ command: cmd, args: received, body, headers });

      const answer = (): unknown => {
        if (cmd === "plugin:event|listen") {
          const a = received as { event: string; handler: number };
          const eventId = nextEventId++;
          fake.listeners.push({ event: a.event, eventId, handler: a.handler });
          return eventId;
        }
        if (cmd === "plugin:event|unlisten") {
          const a = received as { event: string; eventId: number };
          fake.listeners = fake.listeners.filter((l) => !(l.event === a.event && l.eventId === a.eventId));
          return null;
        }
        if (cmd === "plugin:event|emit_to") {
          const a = received as { target: { label: string }; event: string; payload: unknown };
          if (a.target.label === fake.windowLabel) setTimeout(() => fake.emit(a.event, a.payload), 0);
          return null;
        }
        if (cmd === "plugin:log|log") return Object.prototype.hasOwnProperty.call(fake.answers, cmd) ? fake.answers[cmd] : null;
        if (!Object.prototype.hasOwnProperty.call(fake.answers, cmd)) throw `command ${cmd} not found`;
        const scripted = fake.answers[cmd];
        if (typeof scripted === "function") return (scripted as (a: unknown) => unknown)(received);
        // `{ __echo: key }` answers the argument of that name, as the storing commands do.
        if (scripted && typeof scripted === "object" && "__echo" in scripted) {
          return (received as Record<string, unknown>)[(scripted as { __echo: string }).__echo];
        }
        if (scripted && typeof scripted === "object" && "__byArg" in scripted) {
          const { __byArg: key, answers } = scripted as { __byArg: string; answers: Record<string, unknown> };
          const value = String((received as Record<string, unknown>)[key]);
          return Object.prototype.hasOwnProperty.call(answers, value) ? answers[value] : { __error: `no answer for ${key} ${value}` };
        }
        return scripted;
      };

      const gate = fake.gates[cmd]?.shift();
      const settle = async () => {
        if (gate) await gate;
        const delay = fake.delays[cmd];
        if (delay) await new Promise((resolve) => setTimeout(resolve, delay));
        const value = await answer();
        if (value && typeof value === "object" && "__error" in (value as object)) throw (value as { __error: string }).__error;
        // Answers travel as JSON, so the page never shares an object with the script.
        return value === undefined ? null : JSON.parse(JSON.stringify(value));
      };
      return settle();
    },

    transformCallback(fn, once = false) {
      const id = nextCallback++;
      callbacks.set(id, { fn, once });
      return id;
    },

    unregisterCallback(id) {
      callbacks.delete(id);
    },

    runCallback(id, data) {
      const entry = callbacks.get(id);
      if (!entry) return;
      if (entry.once) callbacks.delete(id);
      entry.fn(data);
    },

    emit(event, payload) {
      for (const l of fake.listeners.filter((x) => x.event === event)) {
        fake.runCallback(l.handler, { event, id: l.eventId, payload });
      }
    },

    callsOf(command) {
      return fake.calls.filter((c) => c.command === command);
    },
  };
  if (options.passHttp) {
    type Pending = {
      config: { method: string; url: string; headers: [string, string][]; data: number[] | null };
      controller: AbortController;
      reader?: ReadableStreamDefaultReader<Uint8Array>;
      // Settles once the head is there: as in the shell, a read sent beside the send waits for the body.
      sent?: Promise<unknown>;
    };
    const pending = new Map<number, Pending>();
    let nextRid = 1;
    const cancel = (args: unknown) => {
      const rid = (args as { rid: number }).rid;
      pending.get(rid)?.controller.abort();
      pending.delete(rid);
      return null;
    };
    Object.assign(fake.answers, {
      "plugin:http|fetch": (args: unknown) => {
        const rid = nextRid++;
        pending.set(rid, { config: (args as { clientConfig: Pending["config"] }).clientConfig, controller: new AbortController() });
        return rid;
      },
      "plugin:http|fetch_send": async (args: unknown) => {
        const rid = (args as { rid: number }).rid;
        const entry = pending.get(rid);
        if (!entry) return { __error: "request not found" };
        const { method, url, headers, data } = entry.config;
        let headCame = () => {};
        entry.sent = new Promise((resolve) => (headCame = () => resolve(null)));
        try {
          const response = await fetch(url, { method, headers, body: data ? new Uint8Array(data) : undefined, signal: entry.controller.signal });
          entry.reader = response.body ? response.body.getReader() : undefined;
          const list: [string, string][] = [];
          response.headers.forEach((value, name) => list.push([name, value]));
          return { status: response.status, statusText: response.statusText, url: response.url, headers: list, rid };
        } catch (error) {
          pending.delete(rid);
          return { __error: `error sending request for url (${url}): ${String(error)}` };
        } finally {
          headCame();
        }
      },
      "plugin:http|fetch_read_body": async (args: unknown) => {
        const rid = (args as { rid: number }).rid;
        await pending.get(rid)?.sent;
        const entry = pending.get(rid);
        if (!entry || !entry.reader) return [1];
        const { done, value } = await entry.reader.read();
        if (done) {
          pending.delete(rid);
          return [1];
        }
        return [...value, 0];
      },
      "plugin:http|fetch_cancel": cancel,
      "plugin:http|fetch_cancel_body": cancel,
    });
  }
  (target as unknown as { __QORDA_IPC__: FakeIpc }).__QORDA_IPC__ = fake;
  return fake;
}

/** A failure answer for the script. */
export const fails = (text: string) => ({ __error: text });

/** A promise the test settles itself, for answers that must arrive at a chosen moment. */
export function deferred<T = unknown>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

/** What a fresh installation answers: no stored user or preferences, no enterprise file. */
export const FRESH_INSTALL: Record<string, unknown> = {
  read_enterprise_target: ["/home/u/.local/share/com.qorda.desktop/enterprise.json", null],
  user_get_one: null,
  user_set_one: { __echo: "user" },
  user_preferences_get: null,
  user_preferences_set: { __echo: "preferences" },
  hotkey_list: [],
  api_key_list: [],
  tone_list: [],
  transcription_list: [],
  transcription_count: 0,
  term_list: [],
  app_target_list: [],
  get_hotkey_strategy: "listener",
  supports_app_detection: true,
  supports_paste_keybinds: true,
  check_microphone_permission: { kind: "microphone", state: "authorized", promptShown: false },
  check_accessibility_permission: { kind: "accessibility", state: "authorized", promptShown: false },
  start_key_listener: null,
  stop_key_listener: null,
  sync_hotkey_combos: null,
  paired_remote_device_list: [],
  remote_receiver_status: null,
  "plugin:app|version": "0.1.0",
  set_titlebar_colors: null,
  set_window_icon: null,
  // A shipped build lists no update end point.
  "plugin:updater|check": { __error: "Updater does not have any endpoints set." },
  set_menu_icon: null,
};
