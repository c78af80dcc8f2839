// One dictation through the controller: the commands in order, the timers, the volume, the aborts.
import { afterEach, describe, expect, it, vi } from "vitest";
import { getState } from "../../state/store";
import { arrangeState } from "../../state/testing";
import { fails, type FakeIpc } from "../../test/fakeIpc";
import { freshWindow, logMessages } from "../../test/harness";
import { setUpDictation } from "../llm/testState";
import type { FinalizeOptions, SessionResult, TranscriptionSession } from "../stt/types";
import { DictationController, setAgentStrategyFactory } from "./dictationController";
import type { RecordingPhase } from "./dictationStrategy";
import { invokeCommand } from "../../bridge/ipc";

afterEach(() => vi.useRealTimers());

const IMPORTANT = new Set([
  "play_audio",
  "set_phase",
  "start_recording",
  "stop_recording",
  "get_text_field_info",
  "get_screen_context",
  "get_current_app_info",
  "reset_key_listener_state",
  "get_system_volume",
  "set_system_volume",
  "paste",
  "transcription_create",
  "transcription_update",
  "transcription_delete",
]);

function backEnd(extra: Record<string, unknown> = {}) {
  return {
    play_audio: null,
    set_phase: null,
    start_recording: { sampleRate: 16000 },
    stop_recording: { samples: [0.1, 0.2, 0.3], sampleRate: 16000 },
    get_text_field_info: null,
    get_screen_context: { screenContext: null },
    get_current_app_info: { appId: "", appName: "", iconBase64: null, isSelf: false },
    reset_key_listener_state: null,
    set_overlay_focusable: null,
    sync_hotkey_combos: null,
    get_system_volume: 0.8,
    set_system_volume: null,
    paste: null,
    store_transcription_audio_pcm16: { filePath: "/d/a.wav", durationMs: 1 },
    transcription_create: { __echo: "transcription" },
    transcription_update: { __echo: "transcription" },
    transcription_delete: null,
    user_set_one: { __echo: "user" },
    ...extra,
  };
}

function scriptedSession(result: Partial<SessionResult> | (() => Promise<SessionResult>)): TranscriptionSession & { cleanups: number } {
  const s = {
    cleanups: 0,
    supportsStreaming: () => false,
    setInterimResultCallback: () => undefined,
    onRecordingStart: async () => undefined,
    finalize: async () =>
      typeof result === "function" ? result() : { rawTranscript: null, metadata: {}, warnings: [], ...result },
    cleanup: () => void (s.cleanups += 1),
  };
  return s;
}

async function setUp(options: { answers?: Record<string, unknown>; prefs?: Record<string, unknown>; session?: ReturnType<typeof scriptedSession> } = {}) {
  vi.useFakeTimers();
  const { ipc } = freshWindow({ answers: backEnd(options.answers) });
  setUpDictation({ key: null, prefs: options.prefs as never });
  const session = options.session ?? scriptedSession({ rawTranscript: "hello there" });
  let now = 1_000_000;
  const controller = new DictationController({ now: () => now, createSession: () => session });
  const stop = controller.start();
  const press = async (keys: string[]) => {
    arrangeState((s) => {
      s.keysHeld = keys;
    });
    await vi.advanceTimersByTimeAsync(0);
  };
  const wait = async (ms: number) => {
    now += ms;
    await vi.advanceTimersByTimeAsync(ms);
  };
  return { ipc, controller, session, stop, press, wait };
}

const sequence = (ipc: FakeIpc) =>
  ipc.calls
    .filter((c) => IMPORTANT.has(c.command))
    .map((c) => {
      const a = c.args as Record<string, unknown>;
      if (c.command === "play_audio") return `play_audio ${a.clip}`;
      if (c.command === "set_phase") return `set_phase ${a.phase}`;
      if (c.command === "set_system_volume") return `set_system_volume ${a.volume}`;
      return c.command;
    });

const toasts = (ipc: FakeIpc) =>
  ipc
    .callsOf("plugin:event|emit_to")
    .map((c) => c.args as { event: string; payload: { toast?: { title: string; message: string; toastType: string; duration?: number } } })
    .filter((a) => a.event === "toast")
    .map((a) => a.payload.toast!);

describe("a dictation", () => {
  it("held Ctrl+Space: start and stop commands in order, dimmed and restored volume, pasted text", async () => {
    const { ipc, press, wait } = await setUp({ prefs: { dictationAudioDim: 0.3 } });
    await press(["ControlLeft", "controlleft", "Space"]);
    expect(getState().activeRecordingMode).toBe("dictate");
    expect(ipc.callsOf("start_recording")[0].args).toEqual({ args: { preferredMicrophone: null } });
    await wait(800);
    await press([]);
    await wait(100);
    // Storing is not awaited, so its update may come before or after the clean-up.
    expect(sequence(ipc).filter((x) => x !== "transcription_update")).toEqual([
      "play_audio start_recording_clip",
      "set_phase recording",
      "start_recording",
      "get_system_volume",
      `set_system_volume ${0.8 * 0.3}`,
      "set_system_volume 0.8",
      "play_audio stop_recording_clip",
      "set_phase loading",
      "stop_recording",
      "get_text_field_info",
      "get_screen_context",
      "get_current_app_info",
      "transcription_create",
      "paste",
      "reset_key_listener_state",
      "set_phase idle",
      "stop_recording",
      "reset_key_listener_state",
    ]);
    // The final text before the paste, then the complete record.
    expect(ipc.callsOf("transcription_update")).toHaveLength(2);
    expect(ipc.callsOf("paste")[0].args).toEqual({ text: "hello there ", keybind: null });
    expect(getState().activeRecordingMode).toBeNull();
    expect(getState().keysHeld).toEqual([]);
    expect(logMessages(ipc)).toContain("Starting recording (mic=default)");
  });

  it("the row holds the final text before the paste, the paste does not wait for it, and the complete record follows", async () => {
    const { ipc, press, wait } = await setUp();
    const releaseRow = ipc.hold("transcription_update");
    const releasePaste = ipc.hold("paste");
    await press(["ControlLeft", "Space"]);
    await wait(800);
    await press([]);
    await wait(100);
    const order = ipc.calls.map((c) => c.command).filter((c) => c === "transcription_update" || c === "paste");
    // Both are under way at once: the row's write was sent first and has not answered, the paste too.
    expect(order).toEqual(["transcription_update", "paste"]);
    const early = ipc.callsOf("transcription_update")[0].args as { transcription: Record<string, unknown> };
    expect(early.transcription).toMatchObject({ transcript: "hello there", rawTranscript: "hello there", sanitizedTranscript: "hello there" });
    releasePaste();
    await wait(100);
    // The complete record waits for the early write, so it cannot be overtaken by it.
    expect(ipc.callsOf("transcription_update")).toHaveLength(1);
    releaseRow();
    await wait(100);
    const updates = ipc.callsOf("transcription_update").map((c) => (c.args as { transcription: Record<string, unknown> }).transcription);
    expect(updates).toHaveLength(2);
    expect(Object.keys(updates[1])).toEqual(Object.keys(updates[0]));
    expect({ ...updates[1], timestamp: null }).toEqual({ ...updates[0], timestamp: null });
  });

  // The history list takes the early text only once the paste is over; whatever the paste does, the row must
  // end up in the list with its text and the complete record must still be written.
  it.each([
    ["answers", null],
    ["fails", fails("no focused window")],
  ] as const)("the list shows the row's final text after the paste, which %s, and the complete record follows", async (_name, paste) => {
    const { ipc, press, wait } = await setUp({ answers: { paste } });
    const releasePaste = ipc.hold("paste");
    await press(["ControlLeft", "Space"]);
    await wait(800);
    await press([]);
    await wait(100);
    const id = (ipc.callsOf("transcription_create")[0].args as { transcription: { id: string } }).transcription.id;
    // The row's write has answered, the paste has not: the list still shows the row as being transcribed.
    expect(ipc.callsOf("transcription_update")).toHaveLength(1);
    expect(getState().transcriptionById[id].transcript).toBe("");
    releasePaste();
    await wait(100);
    expect(getState().transcriptionById[id].transcript).toBe("hello there");
    expect(getState().transcriptions.transcriptionIds[0]).toBe(id);
    expect(ipc.callsOf("transcription_update")).toHaveLength(2);
  });

  // Only the recorder's answer is the finalize's: the context queries may walk the accessibility tree or
  // register a new application, and their answers are the post-processing's and the paste's.
  it.each([
    ["starts as soon as the recorder has answered", false],
    ["of a session that reads the context waits for the queries and gets them", true],
  ] as const)("the finalize %s", async (_name, readsStopContext) => {
    const finalizes: FinalizeOptions[] = [];
    const session = Object.assign(scriptedSession({ rawTranscript: "hello there" }), { readsStopContext });
    const finalize = session.finalize.bind(session);
    session.finalize = async (audio, options) => {
      finalizes.push(options ?? {});
      return finalize(audio, options);
    };
    const { ipc, press, wait } = await setUp({ session, answers: { get_text_field_info: { role: "text" } } });
    const releaseField = ipc.hold("get_text_field_info");
    const releaseApp = ipc.hold("get_current_app_info");
    await press(["ControlLeft", "Space"]);
    await wait(800);
    await press([]);
    await wait(100);
    expect(finalizes).toHaveLength(readsStopContext ? 0 : 1);
    expect(logMessages(ipc).includes("Finalizing transcription session")).toBe(!readsStopContext);
    expect(logMessages(ipc).some((m) => m.startsWith("stopRecording completed in"))).toBe(false);
    // Nothing is pasted before the context is in: the paste goes to the application it names.
    expect(ipc.callsOf("paste")).toHaveLength(0);
    releaseField();
    releaseApp();
    await wait(100);
    expect(finalizes).toHaveLength(1);
    if (readsStopContext) expect(finalizes[0]).toMatchObject({ toneId: null, a11yInfo: { role: "text" } });
    else expect(finalizes[0]).not.toHaveProperty("a11yInfo");
    expect(ipc.callsOf("paste")[0].args).toEqual({ text: "hello there ", keybind: null });
  });

  it("a tap locks the recording and the next tap stops it; an unset dim touches no volume", async () => {
    const { ipc, press, wait } = await setUp();
    await press(["ControlLeft", "Space"]);
    await wait(300);
    await press([]);
    expect(ipc.callsOf("stop_recording")).toHaveLength(0);
    await wait(2000);
    await press(["ControlLeft", "Space"]);
    await wait(100);
    await press([]);
    await wait(50);
    expect(ipc.callsOf("stop_recording").length).toBeGreaterThan(0);
    expect(ipc.callsOf("get_system_volume")).toHaveLength(0);
    expect(ipc.callsOf("paste")).toHaveLength(1);
  });

  it("warns at 240,000 ms and stops at 300,000 ms as after a manual stop", async () => {
    const { ipc, press, wait } = await setUp();
    await press(["ControlLeft", "Space"]);
    await wait(300);
    await press([]);
    await wait(240_000);
    expect(toasts(ipc).map((t) => t.title)).toEqual(["Recording ending soon"]);
    await wait(60_000);
    await wait(10);
    expect(toasts(ipc).map((t) => [t.title, t.duration])).toEqual([
      ["Recording ending soon", 5000],
      ["Recording stopped", 5000],
    ]);
    expect(ipc.callsOf("paste")).toHaveLength(1);
  });

  it("no samples: the alert clip and the error toast, nothing stored", async () => {
    const { ipc, press, wait } = await setUp({ answers: { stop_recording: { samples: [], sampleRate: 16000 } } });
    await press(["ControlLeft", "Space"]);
    await wait(600);
    await press([]);
    await wait(50);
    expect(sequence(ipc)).toContain("play_audio alert_linux_clip");
    expect(toasts(ipc)).toEqual([expect.objectContaining({ title: "Recording stopped", message: "No audio data received", toastType: "error", duration: 8000 })]);
    expect(ipc.callsOf("transcription_create")).toHaveLength(0);
    expect(ipc.callsOf("paste")).toHaveLength(0);
  });

  it("a recorder that fails to start leaves the phase idle and no active mode", async () => {
    const { ipc, press, wait } = await setUp({ answers: { start_recording: fails("no microphone") } });
    await press(["ControlLeft", "Space"]);
    await wait(10);
    expect(getState().activeRecordingMode).toBeNull();
    expect(sequence(ipc).filter((x) => x.startsWith("set_phase")).at(-1)).toBe("set_phase idle");
    expect(toasts(ipc)).toEqual([expect.objectContaining({ title: "Recording failed", message: "no microphone", duration: 8000 })]);
  });

  it("a second hold binding during a recording starts nothing: no second session, no second dim", async () => {
    let sessions = 0;
    const session = scriptedSession({ rawTranscript: "hello there" });
    vi.useFakeTimers();
    const { ipc } = freshWindow({ answers: backEnd() });
    setUpDictation({ key: null, prefs: { dictationAudioDim: 0.3 } as never });
    let now = 1_000_000;
    const controller = new DictationController({ now: () => now, createSession: () => (sessions++, session) });
    const stop = controller.start();
    const press = async (keys: string[]) => {
      arrangeState((s) => void (s.keysHeld = keys));
      await vi.advanceTimersByTimeAsync(0);
    };
    arrangeState((s) => {
      s.hotkeyById = { l: { id: "l", actionName: "additional-language:pt-BR", keys: ["ControlLeft", "KeyP"] } };
    });
    await press(["ControlLeft", "Space"]);
    now += 300;
    await vi.advanceTimersByTimeAsync(300);
    await press([]);
    await press(["ControlLeft", "KeyP"]);
    await vi.advanceTimersByTimeAsync(10);
    expect(ipc.callsOf("start_recording")).toHaveLength(1);
    expect(sessions).toBe(1);
    expect(ipc.callsOf("get_system_volume")).toHaveLength(1);
    expect(ipc.callsOf("set_system_volume").map((c) => c.args)).toEqual([{ volume: 0.8 * 0.3 }]);
    expect(getState().dictationLanguageOverride).not.toBe("pt-BR");
    stop();
  });
});

describe("assistant type mode", () => {
  afterEach(() => setAgentStrategyFactory(null));

  it("switching to type mode drops the recording and gives a dimmed volume back at once", async () => {
    const strategy = {
      validateAvailability: () => null,
      onBeforeStart: async () => undefined,
      setPhase: async (phase: RecordingPhase) => void (await invokeCommand("set_phase", { phase })),
      handleInterimSegment: () => undefined,
      handleTranscript: async () => ({ shouldContinue: true }) as never,
      shouldStoreTranscript: () => false,
      cleanup: () => undefined,
    };
    setAgentStrategyFactory(() => strategy);
    const { ipc, session, wait } = await setUp({ prefs: { dictationAudioDim: 0.5 } });
    arrangeState((s) => void (s.local.assistantModeEnabled = true));
    ipc.emit("on-click-agent-talk", {});
    await wait(10);
    expect(getState().activeRecordingMode).toBe("agent");
    expect(ipc.callsOf("set_system_volume").map((c) => c.args)).toEqual([{ volume: 0.4 }]);
    ipc.emit("assistant-enable-type-mode", {});
    await wait(10);
    expect(ipc.callsOf("set_system_volume").map((c) => c.args)).toEqual([{ volume: 0.4 }, { volume: 0.8 }]);
    expect(session.cleanups).toBe(1);
    expect(getState().assistantInputMode).toBe("type");
    expect(getState().activeRecordingMode).toBe("agent");
    expect(ipc.callsOf("set_overlay_focusable").at(-1)!.args).toEqual({ focusable: true });
    expect(sequence(ipc).filter((x) => x.startsWith("set_phase")).at(-1)).toBe("set_phase idle");
    // The later abort has no volume left to give back.
    ipc.emit("assistant-mode-close", {});
    await wait(10);
    expect(ipc.callsOf("set_system_volume")).toHaveLength(2);
    expect(getState().activeRecordingMode).toBeNull();
  });
});

describe("cancel", () => {
  it("a first Escape shows the toast; a second within 5,000 ms discards and removes the pending row", async () => {
    let release!: (r: SessionResult) => void;
    const session = scriptedSession(() => new Promise<SessionResult>((r) => (release = r)));
    const { ipc, press, wait } = await setUp({ session });
    await press(["ControlLeft", "Space"]);
    await wait(600);
    await press(["Escape"]);
    await press([]);
    expect(toasts(ipc).map((t) => t.title)).toEqual(["Cancel transcription?"]);
    await wait(6000);
    await press(["Escape"]);
    await press([]);
    expect(toasts(ipc).map((t) => t.title)).toEqual(["Cancel transcription?", "Cancel transcription?"]);
    // Stop while the toast is open: the pending row is written, then the confirmation aborts.
    await press(["ControlLeft", "Space"]);
    await wait(700);
    await press([]);
    await wait(10);
    expect(ipc.callsOf("transcription_create")).toHaveLength(1);
    ipc.emit("toast-action", { action: "confirm_cancel_transcription" });
    await wait(10);
    release({ rawTranscript: "late", metadata: {}, warnings: [] });
    await wait(50);
    expect(ipc.callsOf("transcription_delete")).toHaveLength(1);
    expect(ipc.callsOf("paste")).toHaveLength(0);
    expect(ipc.callsOf("transcription_update")).toHaveLength(0);
    expect(getState().activeRecordingMode).toBeNull();
  });

  it("a second stop while the first runs is skipped", async () => {
    const { ipc, controller, press, wait } = await setUp();
    await press(["ControlLeft", "Space"]);
    await wait(300);
    const first = controller.stopRecording();
    await controller.stopRecording();
    await wait(100);
    await first;
    expect(logMessages(ipc)).toContain("stopRecording skipped (already stopping)");
  });
});

describe("the pending row", () => {
  /** One take through `session`, released; with `holdRow` the row's write waits for `releaseCreate`. */
  async function take(session: TranscriptionSession, holdRow: boolean) {
    const rig = await setUp({ session: session as ReturnType<typeof scriptedSession> });
    const releaseCreate = holdRow ? rig.ipc.hold("transcription_create") : () => undefined;
    await rig.press(["ControlLeft", "Space"]);
    await rig.wait(700);
    await rig.press([]);
    const createdId = () => (rig.ipc.callsOf("transcription_create")[0].args as { transcription: { id: string } }).transcription.id;
    return { ...rig, releaseCreate, createdId };
  }

  it("the pending row is written while the session finalizes; an abort before it is written removes it once it is", async () => {
    let release!: (r: SessionResult) => void;
    let finalizing = 0;
    const session = scriptedSession(() => {
      finalizing += 1;
      return new Promise<SessionResult>((r) => (release = r));
    });
    const { ipc, wait, releaseCreate, createdId } = await take(session, true);
    await wait(10);
    expect(finalizing).toBe(1);
    expect(ipc.callsOf("transcription_create")).toHaveLength(1);
    ipc.emit("cancel-dictation", {});
    await wait(10);
    expect(ipc.callsOf("transcription_delete")).toHaveLength(0);
    releaseCreate();
    await wait(10);
    expect(ipc.callsOf("transcription_delete").map((c) => c.args)).toEqual([{ id: createdId() }]);
    release({ rawTranscript: "late", metadata: {}, warnings: [] });
    await wait(50);
    expect(ipc.callsOf("paste")).toHaveLength(0);
    expect(ipc.callsOf("transcription_update")).toHaveLength(0);
  });

  it("a session that tells when its request has left gets the pending row written after it; a failed finalize still gets one", async () => {
    for (const outcome of ["answered", "failed"] as const) {
      let requestSent!: () => void;
      let settle!: () => void;
      const session = Object.assign(scriptedSession({}), {
        tellsRequestSent: true,
        finalize: (_audio: unknown, options?: FinalizeOptions) =>
          new Promise<SessionResult>((resolve, reject) => {
            requestSent = () => options!.onRequestSent!();
            settle = () => (outcome === "answered" ? resolve({ rawTranscript: "hello there", metadata: {}, warnings: [] }) : reject(new Error("server gone")));
          }),
      });
      const { ipc, wait, stop } = await take(session, false);
      await wait(50);
      expect(ipc.callsOf("store_transcription_audio_pcm16")).toHaveLength(0);
      if (outcome === "answered") {
        requestSent();
        await wait(10);
        expect(ipc.callsOf("store_transcription_audio_pcm16")).toHaveLength(1);
        expect(ipc.callsOf("transcription_create")).toHaveLength(1);
      }
      settle();
      await wait(100);
      expect(ipc.callsOf("transcription_create")).toHaveLength(1);
      expect(ipc.callsOf("paste")).toHaveLength(outcome === "answered" ? 1 : 0);
      stop();
    }
  });

  // A new application's icon is decoded and stored on the page's one thread: after the finalize request has
  // left, unless the session sends that request only with the context.
  it.each([
    ["after the finalize request has left", false],
    ["before the finalize of a session that reads the context", true],
  ] as const)("a new application's icon is stored %s", async (_name, readsStopContext) => {
    let requestSent!: () => void;
    const finalizes: FinalizeOptions[] = [];
    const session = Object.assign(scriptedSession({}), {
      tellsRequestSent: true,
      readsStopContext,
      finalize: (_audio: unknown, options?: FinalizeOptions) => {
        finalizes.push(options ?? {});
        return new Promise<SessionResult>((resolve) => {
          requestSent = () => {
            options!.onRequestSent!();
            resolve({ rawTranscript: "hello there", metadata: {}, warnings: [] });
          };
        });
      },
    });
    const { ipc, press, wait } = await setUp({
      session,
      answers: {
        get_current_app_info: { appId: "Editor", appName: "Editor", iconBase64: btoa("PNG"), isSelf: false },
        app_target_list: [],
        storage_upload_data: null,
        app_target_upsert: { __echo: "args" },
      },
    });
    await press(["ControlLeft", "Space"]);
    await wait(800);
    await press([]);
    await wait(50);
    expect(finalizes).toHaveLength(1);
    expect(ipc.callsOf("storage_upload_data")).toHaveLength(readsStopContext ? 1 : 0);
    if (readsStopContext) expect(finalizes[0]).toHaveProperty("toneId");
    requestSent();
    await wait(50);
    expect(ipc.callsOf("storage_upload_data").map((c) => c.args)).toEqual([{ args: { path: "unknown-user/app-icons/editor.png", data: [80, 78, 71] } }]);
    expect(ipc.callsOf("app_target_upsert")).toHaveLength(1);
    expect(ipc.callsOf("paste")[0].args).toEqual({ text: "hello there ", keybind: null });
  });

  it("a stop whose pending row is still being written stores the final text in that row", async () => {
    const { ipc, wait, releaseCreate, createdId } = await take(scriptedSession({ rawTranscript: "hello there" }), true);
    await wait(50);
    // The answer is in, but nothing is pasted or stored until the row exists.
    expect(ipc.callsOf("paste")).toHaveLength(0);
    releaseCreate();
    await wait(100);
    const updates = ipc.callsOf("transcription_update").map((c) => (c.args as { transcription: { id: string; transcript: string } }).transcription);
    expect(updates.map((u) => [u.id, u.transcript])).toEqual([
      [createdId(), "hello there"],
      [createdId(), "hello there"],
    ]);
    expect(ipc.callsOf("transcription_create")).toHaveLength(1);
    expect(ipc.callsOf("paste")).toHaveLength(1);
  });
});
