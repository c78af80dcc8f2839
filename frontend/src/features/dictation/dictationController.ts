// The only place where a recording starts or ends: hotkey activations and pill clicks become one dictation
// (or one assistant turn), with its clips, overlay phases, timers, volume dimming, clean-up and notices.
// It runs once, in the main window.
import { invokeCommand, listenEvent, type Unlisten } from "../../bridge/ipc";
import { getLogger } from "../../bridge/logger";
import { getTranscriptionRepository } from "../../repos/recordRepositories";
import type { ClientState } from "../../state/clientState";
import { setKeysHeld } from "../../state/hotkeys";
import { beginRecordingMode, endRecordingMode, setAssistantInputMode, setTranslationTargetOverride } from "../../state/recording";
import { getState, subscribeState } from "../../state/store";
import { errorMessage, getOsPlatform, isWindows11 } from "../../utils/common";
import { registerCurrentAppTarget } from "../appTargets/currentApp";
import { surfaceMainWindow } from "../windows/surface";
import {
  getHotkeyCombos,
  getLanguageHotkeys,
  HoldHotkeyBinding,
  HotkeyController,
  syncHotkeyCombos,
  TapHotkeyBinding,
  type BindingInput,
} from "../hotkeys/hotkeys";
import { resolveTranscriptionChoice } from "../stt/choice";
import { createTranscriptionSession } from "../stt/sessions";
import type { TranscriptionSession } from "../stt/types";
import { getDictationToneId, getStylingMode } from "../tones/selectors";
import { flashToneTooltip, switchToneBackward, switchToneForward } from "../tones/toneActions";
import { dismissToast, showToast, type ToastRequest } from "../toast/showToast";
import { currentUserOf, recordDictationStreak } from "../user/userActions";
import { resolveUiLocale } from "../../i18n/locale";
import { DictationRecordingStrategy, type AvailabilityProblem, type FinalText, type RecordingStrategy } from "./dictationStrategy";
import { createPendingTranscription, storeTranscriptionRecord, writeFinalTextEarly, type PendingTranscription, type StoreInput } from "./transcriptionStore";

export const DURATION_WARNING_MS = 240_000;
export const DURATION_LIMIT_MS = 300_000;
export const CANCEL_WINDOW_MS = 5_000;
export const STYLE_WINDOW_MS = 3_000;
export const PILL_CLICK_GUARD_MS = 100;
const LONG_TOAST_MS = 8_000;
const SHORT_TOAST_MS = 5_000;

type Mode = "dictate" | "agent";
type Reason = { title?: string; body: string; action?: string };

/** Makes the strategy of a recording; the assistant issue supplies the agent strategy. */
export type StrategyFactory = (mode: Mode) => RecordingStrategy;
let agentStrategyFactory: (() => RecordingStrategy) | null = null;
export function setAgentStrategyFactory(factory: (() => RecordingStrategy) | null): void {
  agentStrategyFactory = factory;
}

/** Opens a conversation in the main window's chats page; the chats issue supplies the navigation. */
let openConversation: (id: string) => Promise<void> = async () => undefined;
export function setConversationOpener(opener: (id: string) => Promise<void>): void {
  openConversation = opener;
}

const errText = (error: unknown) => errorMessage(error) || String(error);

export function translationInEffect(state: ClientState): boolean {
  const override = state.translationTargetOverride;
  if (override === "off") return false;
  if (override) return true;
  const prefs = state.userPrefs;
  return Boolean(prefs?.translationEnabled && prefs.translationTargetLanguage && prefs.translationTargetLanguage !== "off");
}

export function alertClip(): string {
  const platform = getOsPlatform();
  if (platform === "macos") return "alert_macos_clip";
  if (platform === "windows") return isWindows11() ? "alert_windows_11_clip" : "alert_windows_10_clip";
  return "alert_linux_clip";
}

export class DictationController {
  private session: TranscriptionSession | null = null;
  private strategy: RecordingStrategy | null = null;
  private savedVolume: number | null = null;
  private warningTimer: ReturnType<typeof setTimeout> | null = null;
  private limitTimer: ReturnType<typeof setTimeout> | null = null;
  private cancelWindow: ReturnType<typeof setTimeout> | null = null;
  private lastStylePress = 0;
  private lastClick: Record<"dictation" | "agent", number> = { dictation: 0, agent: 0 };
  // The stop's pending history row as it is written; an abort removes it once it is.
  private pendingRow: Promise<PendingTranscription | null> | null = null;
  stopping = false;

  readonly dictateController: HotkeyController;
  readonly agentController: HotkeyController;
  private languageControllers = new Map<string, HotkeyController>();
  private dictateBinding: HoldHotkeyBinding;
  private agentBinding: HoldHotkeyBinding;
  private languageBinding = new HoldHotkeyBinding([]);
  private tapBindings: { binding: TapHotkeyBinding; enabled: (s: ClientState) => boolean }[];
  private cleanups: (() => void)[] = [];
  private log = getLogger();

  private readonly now: () => number;
  private readonly createSession: () => TranscriptionSession;

  constructor(options: { now?: () => number; createSession?: () => TranscriptionSession } = {}) {
    const now = options.now ?? Date.now;
    this.now = now;
    this.createSession = options.createSession ?? (() => createTranscriptionSession(resolveTranscriptionChoice()));
    this.dictateController = new HotkeyController(
      () => {
        void recordDictationStreak().catch(() => undefined);
        void this.startRecording("dictate");
      },
      () => void this.stopRecording(),
      now,
    );
    this.agentController = new HotkeyController(
      () => {
        if (getState().assistantInputMode === "type") {
          setAssistantInputMode("voice");
          invokeCommand("set_overlay_focusable", { focusable: false }).catch((e) => console.error(e));
        }
        void recordDictationStreak().catch(() => undefined);
        void this.startRecording("agent");
      },
      () => void this.stopRecording(),
      now,
    );
    this.dictateBinding = new HoldHotkeyBinding([{ actionName: "dictate", controller: this.dictateController }]);
    this.agentBinding = new HoldHotkeyBinding([{ actionName: "agent-dictate", controller: this.agentController }]);
    this.tapBindings = [
      { binding: new TapHotkeyBinding("switch-writing-style", () => void this.onWritingStyle()), enabled: (s) => getStylingMode(s) === "manual" },
      { binding: new TapHotkeyBinding("cancel-transcription", () => void this.onCancel()), enabled: (s) => s.activeRecordingMode !== null },
      { binding: new TapHotkeyBinding("open-chat", () => void this.openChat()), enabled: (s) => s.activeRecordingMode !== null },
    ];
  }

  // ---- wiring ------------------------------------------------------------------------------------------

  /** Subscribes to the store and the windows' events; the answer undoes it. */
  start(): () => void {
    let syncKey = this.syncKey(getState());
    const unsubscribe = subscribeState((state, previous) => {
      if (state === previous) return;
      this.evaluate(state);
      const key = this.syncKey(state);
      if (key !== syncKey) {
        syncKey = key;
        void syncHotkeyCombos(state);
      }
    });
    this.cleanups.push(unsubscribe);
    const on = (event: string, handler: (payload: any) => unknown) => {
      let stop: Unlisten | null = null;
      let gone = false;
      listenEvent(event, (payload) => {
        Promise.resolve()
          .then(() => handler(payload))
          .catch((error) => this.log.error(`Failed to handle ${event}: ${String(error)}`));
      }).then(
        (unlisten) => (gone ? unlisten() : (stop = unlisten)),
        (error) => this.log.error(`Failed to listen for ${event}:`, error),
      );
      this.cleanups.push(() => {
        gone = true;
        stop?.();
      });
    };
    on("on-click-dictate", () => this.onPillClick("dictation", this.dictateController));
    on("on-click-agent-talk", () => this.onPillClick("agent", this.agentController));
    on("cancel-dictation", () => this.abortRecording());
    on("assistant-mode-close", () => this.abortRecording());
    on("toast-action", (p: { action?: string }) => {
      if (p?.action === "confirm_cancel_transcription") return this.abortRecording();
    });
    on("open-pill-conversation", (p: { conversationId?: string }) => this.openChat(p?.conversationId));
    on("assistant-enable-type-mode", () => this.switchToTypeMode());
    on("tone-switch-forward", () => switchToneForward());
    on("tone-switch-backward", () => switchToneBackward());
    on("translation-toggle", () => setTranslationTargetOverride(translationInEffect(getState()) ? "off" : null));
    this.evaluate(getState());
    return () => this.dispose();
  }

  dispose(): void {
    for (const c of this.cleanups.splice(0)) c();
    this.dictateController.dispose();
    this.agentController.dispose();
    for (const c of this.languageControllers.values()) c.dispose();
    this.clearTimers();
  }

  private syncKey(state: ClientState): string {
    return `${state.activeRecordingMode !== null}|${getStylingMode(state) === "manual"}`;
  }

  /** Runs every binding against the held keys; called after each change of the store. */
  private evaluating = false;
  private evaluateAgain = false;

  evaluate(state: ClientState = getState()): void {
    // Callbacks change the store, which asks for another evaluation: run it after this one, not inside it.
    if (this.evaluating) {
      this.evaluateAgain = true;
      return;
    }
    this.evaluating = true;
    try {
      let next: ClientState | null = state;
      while (next) {
        this.evaluateAgain = false;
        this.evaluateOnce(next);
        next = this.evaluateAgain ? getState() : null;
      }
    } finally {
      this.evaluating = false;
    }
  }

  private evaluateOnce(state: ClientState): void {
    const combosOf = (action: string) => getHotkeyCombos(state, action);
    const input = (disabled: boolean): BindingInput => ({
      keysHeld: state.keysHeld,
      combosOf,
      triggers: state.hotkeyTriggers,
      disabled: disabled || state.isRecordingHotkey,
    });
    const mode = state.activeRecordingMode;
    this.dictateBinding.evaluate(input(this.stopping || mode === "agent"));
    const assistantOn = state.local.assistantModeEnabled;
    this.agentBinding.evaluate(input(this.stopping || !assistantOn || mode === "dictate"));
    this.syncLanguageBinding(state);
    this.languageBinding.evaluate(input(this.stopping || mode === "agent"));
    for (const { binding, enabled } of this.tapBindings) binding.evaluate(input(!enabled(state)));
  }

  private syncLanguageBinding(state: ClientState): void {
    const wanted = getLanguageHotkeys(state);
    const names = wanted.map((w) => w.actionName);
    if (names.join("\n") === this.languageBinding.actions.map((a) => a.actionName).join("\n")) return;
    for (const c of this.languageControllers.values()) c.dispose();
    this.languageControllers.clear();
    const actions = wanted.map(({ actionName, language }) => {
      const controller = new HotkeyController(
        () => void this.startRecording("dictate", language),
        () => void this.stopRecording(),
        this.now,
      );
      this.languageControllers.set(actionName, controller);
      return { actionName, controller };
    });
    this.languageBinding = new HoldHotkeyBinding(actions);
  }

  private onPillClick(kind: "dictation" | "agent", controller: HotkeyController): void {
    if (this.stopping) return;
    const now = this.now();
    if (now - this.lastClick[kind] < PILL_CLICK_GUARD_MS) return;
    this.lastClick[kind] = now;
    controller.toggle();
  }

  // ---- helpers -----------------------------------------------------------------------------------------

  private playClip(clip: string): void {
    const chime = currentUserOf(getState())?.playInteractionChime;
    if (chime === false) return;
    invokeCommand("play_audio", { clip }).catch((error) => console.error("Failed to play clip", error));
  }

  private toast(request: ToastRequest): void {
    showToast(request).catch((error) => console.error("Failed to show toast", error));
  }

  private clearTimers(): void {
    if (this.warningTimer) clearTimeout(this.warningTimer);
    if (this.limitTimer) clearTimeout(this.limitTimer);
    this.warningTimer = this.limitTimer = null;
  }

  private startTimers(): void {
    this.clearTimers();
    this.warningTimer = setTimeout(() => {
      this.log.warning("Recording duration warning (4 min)");
      this.toast({ title: "Recording ending soon", message: "Audio recording will automatically stop in 60 seconds.", toastType: "info", duration: SHORT_TOAST_MS });
    }, DURATION_WARNING_MS);
    this.limitTimer = setTimeout(() => {
      this.log.warning("Recording auto-stopped (5 min limit)");
      this.toast({ title: "Recording stopped", message: "Audio recording was automatically stopped due to duration limit.", toastType: "info", duration: SHORT_TOAST_MS });
      void this.stopRecording();
    }, DURATION_LIMIT_MS);
  }

  private closeCancelWindow(): void {
    if (this.cancelWindow) clearTimeout(this.cancelWindow);
    this.cancelWindow = null;
  }

  private async dimVolume(): Promise<void> {
    const d = getState().userPrefs?.dictationAudioDim ?? 1;
    if (!(d < 1)) return;
    try {
      const v = await invokeCommand("get_system_volume", {});
      this.savedVolume = v;
      await invokeCommand("set_system_volume", { volume: v * d });
    } catch (error) {
      this.log.verbose(`Failed to dim system volume: ${String(error)}`);
    }
  }

  private restoreVolume(): void {
    if (this.savedVolume === null) return;
    const volume = this.savedVolume;
    this.savedVolume = null;
    invokeCommand("set_system_volume", { volume }).catch((error) => this.log.verbose(`Failed to restore system volume: ${String(error)}`));
  }

  private clearActiveMode(): void {
    endRecordingMode();
    invokeCommand("set_overlay_focusable", { focusable: false }).catch((error) => console.error(error));
  }

  private resetControllers(): void {
    this.dictateController.forceReset();
    this.agentController.forceReset();
    for (const c of this.languageControllers.values()) c.forceReset();
    setKeysHeld([]);
    invokeCommand("reset_key_listener_state", {}).catch((error) => this.log.verbose(`Failed to reset key listener state: ${String(error)}`));
  }

  // ---- start -------------------------------------------------------------------------------------------

  async startRecording(mode: Mode, language?: string): Promise<void> {
    // A second hold binding activating during a recording starts nothing: one recording at a time.
    if (this.session || this.starting) {
      this.log.verbose("Recording already running; activation ignored");
      return;
    }
    this.starting = true;
    try {
      await this.startRecordingOnce(mode, language);
    } finally {
      this.starting = false;
    }
  }

  private starting = false;

  private async startRecordingOnce(mode: Mode, language?: string): Promise<void> {
    const state = getState();
    const user = currentUserOf(state);
    beginRecordingMode(mode, language ?? (user?.preferredLanguage || resolveUiLocale()));
    const strategy = this.strategy ?? this.makeStrategy(mode);
    const problem: AvailabilityProblem | null = strategy.validateAvailability();
    if (problem) {
      await this.abortRecording({ title: problem.title, body: problem.body, action: problem.action });
      return;
    }
    let session: TranscriptionSession | null = null;
    try {
      const preferredMicrophone = getState().userPrefs?.preferredMicrophone ?? null;
      const choice = resolveTranscriptionChoice();
      this.log.info(`Transcription prefs: mode=${choice.mode}`);
      session = this.createSession();
      this.log.info(`Created transcription session: ${session.constructor.name}`);
      this.playClip("start_recording_clip");
      if (session.supportsStreaming()) session.setInterimResultCallback((text) => this.strategy?.handleInterimSegment(text));
      this.session = session;
      this.strategy = strategy;
      this.pendingRow = null;
      await strategy.onBeforeStart();
      this.log.info(`Starting recording (mic=${preferredMicrophone ?? "default"})`);
      const [, started] = await Promise.all([
        strategy.setPhase("recording"),
        invokeCommand("start_recording", { args: { preferredMicrophone } }),
      ]);
      await session.onRecordingStart(started?.sampleRate ?? 16000);
      if (!this.session || !this.strategy) {
        await this.abortRecording();
        return;
      }
      this.startTimers();
      void this.dimVolume();
    } catch (error) {
      this.log.error(`Failed to start recording: ${String(error)}`);
      session?.cleanup();
      this.session = null;
      this.strategy = null;
      this.clearActiveMode();
      this.resetControllers();
      this.clearTimers();
      invokeCommand("set_phase", { phase: "idle" }).catch(() => undefined);
      invokeCommand("stop_recording", {}).catch(() => undefined);
      this.toast({ title: "Recording failed", message: errText(error), toastType: "error", duration: LONG_TOAST_MS });
    }
  }

  private makeStrategy(mode: Mode): RecordingStrategy {
    if (mode === "agent") {
      if (agentStrategyFactory) return agentStrategyFactory();
      return {
        ...new DictationRecordingStrategy(),
        validateAvailability: () => ({ title: "Agent mode disabled", body: "Enable agent mode in settings to use this feature.", action: "open_agent_settings" }),
      } as unknown as RecordingStrategy;
    }
    return new DictationRecordingStrategy();
  }

  // ---- abort -------------------------------------------------------------------------------------------

  async abortRecording(reason?: Reason): Promise<void> {
    const detail = reason ? `, reason=${reason.body.slice(0, 120)}` : "";
    this.log.info(`Aborting recording (hasSession=${this.session !== null}, hasStrategy=${this.strategy !== null}${detail})`);
    this.clearTimers();
    this.closeCancelWindow();
    this.resetControllers();
    this.restoreVolume();
    invokeCommand("set_phase", { phase: "idle" }).catch(() => undefined);
    invokeCommand("stop_recording", {}).catch((error) => this.log.verbose(`stop_recording failed during abort: ${String(error)}`));
    this.session?.cleanup();
    this.strategy?.cleanup();
    this.session = null;
    this.strategy = null;
    this.clearActiveMode();
    // A pending row written before the abort would stay in the history as an empty record: remove it.
    const pendingWrite = this.pendingRow;
    this.pendingRow = null;
    void pendingWrite?.then((pending) => {
      if (!pending?.created) return;
      getTranscriptionRepository()
        .deleteTranscription(pending.id)
        .catch((error) => this.log.error(`Failed to delete pending transcription: ${String(error)}`));
    });
    if (reason) {
      this.playClip(alertClip());
      const request: ToastRequest = { title: reason.title ?? "Recording stopped", message: reason.body, toastType: "error", duration: LONG_TOAST_MS };
      if (reason.action) request.action = reason.action;
      this.toast(request);
    }
  }

  // ---- stop --------------------------------------------------------------------------------------------

  async stopRecording(): Promise<void> {
    if (this.stopping) {
      this.log.info("stopRecording skipped (already stopping)");
      return;
    }
    this.log.info("stopRecording entered");
    this.stopping = true;
    try {
      let result: { shouldContinue: boolean; abortMessage?: string };
      try {
        result = await this.stopRecordingRaw();
      } catch (error) {
        this.log.error(`Error during stopRecording: ${String(error)}`);
        result = { shouldContinue: false, abortMessage: errText(error) };
      }
      this.log.info(`stopRecording result: shouldContinue=${result.shouldContinue}, abortMessage=${result.abortMessage ?? "none"}`);
      if (!result.shouldContinue) {
        await this.abortRecording(result.abortMessage ? { body: result.abortMessage } : undefined);
      } else {
        this.session?.cleanup();
        this.session = null;
      }
    } finally {
      this.resetControllers();
      this.stopping = false;
    }
  }

  private async stopRecordingRaw(): Promise<{ shouldContinue: boolean; abortMessage?: string }> {
    // Settles once the finalize request has left, or the stop ended without one: what the stop can do later,
    // it does then, off the path to the text.
    let requestSent!: () => void;
    const sent = new Promise<void>((resolve) => (requestSent = () => void setTimeout(resolve, 0)));
    try {
      return await this.stopSteps(sent, requestSent);
    } finally {
      requestSent();
    }
  }

  private async stopSteps(sent: Promise<void>, requestSent: () => void): Promise<{ shouldContinue: boolean; abortMessage?: string }> {
    this.log.info("Stopping recording");
    this.clearTimers();
    this.restoreVolume();
    const strategy = this.strategy;
    const state = getState();
    // Only the recorder and the phase can fail the step, and the recording is all a finalize needs: it starts
    // once those two have answered, while the context queries (an accessibility walk, a new application's
    // registration) are still on their way. A session that reads the context waits for it.
    let recorderStopped!: Promise<[unknown, { samples: ArrayLike<number> | null; sampleRate: number | null } | null]>;
    const together = this.log.stopwatch("stopRecording", () => {
      this.playClip("stop_recording_clip");
      const phase = strategy ? strategy.setPhase("loading") : invokeCommand("set_phase", { phase: "loading" });
      // The samples are the stop's one long answer, and nothing here needs the click's activation.
      const stopped = invokeCommand("stop_recording", {}, { ahead: true });
      recorderStopped = Promise.all([phase, stopped]);
      return Promise.all([
        phase,
        stopped,
        invokeCommand("get_text_field_info", {}).catch((error) => {
          this.log.verbose(`Failed to get text field info: ${String(error)}`);
          return null;
        }),
        state.local.screenContextEnabled !== false ? invokeCommand("get_screen_context", {}).catch(() => null) : Promise.resolve(null),
        registerCurrentAppTarget(sent).catch(() => null),
      ]);
    });
    // The answer is the record {screenContext}, not the text itself.
    const stopContext = together.then(
      ([, , field, screen, app]) => ({ a11yInfo: field as unknown, screenContext: screen?.screenContext ?? null, currentApp: app }),
      () => ({ a11yInfo: null, screenContext: null, currentApp: null }),
    );
    let audio: { samples: ArrayLike<number> | null; sampleRate: number | null } | null = null;
    try {
      [, audio] = await recorderStopped;
    } catch (error) {
      this.log.error(`Failed to stop recording: ${String(error)}`);
      this.toast({ title: "Failed to stop recording", message: errText(error), toastType: "error", duration: LONG_TOAST_MS });
    }

    if (!audio || !audio.samples || audio.samples.length === 0) {
      this.log.warning("stopRecordingRaw: no audio data received");
      return { shouldContinue: false, abortMessage: "No audio data received" };
    }
    const recorded = { samples: audio.samples, sampleRate: audio.sampleRate };
    const session = this.session;
    session?.onRecordingStopped?.(recorded);
    const stores = strategy?.shouldStoreTranscript() ?? false;
    // A session that reads the context sends its request only with it, so what waits for the request goes first.
    let contextFirst: Awaited<typeof stopContext> | null = null;
    if (session?.readsStopContext) {
      requestSent();
      contextFirst = await stopContext;
    }
    const finalizeContext = contextFirst
      ? { toneId: getDictationToneId(getState(), contextFirst.currentApp?.toneId ?? null), a11yInfo: contextFirst.a11yInfo }
      : {};
    this.log.info("Finalizing transcription session");
    let finalizeError: string | null = null;
    let sessionResult: Awaited<ReturnType<TranscriptionSession["finalize"]>> | null = null;
    // The pending row is written while the server recognizes: the finalize does not need it, and the audio
    // is on disk long before any answer can come. A session that tells when its request has left gets it
    // written after that, on a task of its own, so the row's work does not hold the request up. The row is
    // waited for before the text is stored.
    const finalizing = (async () => {
      if (!session) throw new Error("Transcription failed");
      return session.finalize(recorded, { ...finalizeContext, onRequestSent: requestSent });
    })();
    if (!session?.tellsRequestSent) requestSent();
    void finalizing.then(requestSent, requestSent);
    const pendingWrite = stores
      ? sent
          .then(() => createPendingTranscription(recorded))
          .catch((error: unknown) => {
            this.log.error(`Failed to create pending transcription: ${String(error)}`);
            return null;
          })
      : Promise.resolve(null);
    this.pendingRow = pendingWrite;
    const { a11yInfo, screenContext, currentApp } = await stopContext;
    const toneId = getDictationToneId(getState(), currentApp?.toneId ?? null);
    try {
      sessionResult = await finalizing;
    } catch (error) {
      finalizeError = errorMessage(error) || "Transcription failed";
      this.log.error(`STT failed: ${finalizeError}`);
      this.toast({ title: "Transcription failed", message: finalizeError, toastType: "error" });
    }
    const pending = await pendingWrite;
    if (!this.session || !this.strategy) {
      this.log.warning(`stopRecordingRaw: refs cleared (session=${this.session !== null}, strategy=${this.strategy !== null})`);
      return { shouldContinue: false };
    }
    if (getState().activeRecordingMode === "agent") await this.strategy.setPhase("idle");
    const raw = sessionResult?.rawTranscript ?? null;
    const storeInput = (text: Partial<FinalText>, remote: Pick<StoreInput, "remoteStatus" | "remoteDeviceId"> = {}): StoreInput => ({
      audio: recorded as never,
      rawTranscript: raw,
      sanitizedTranscript: text.sanitizedTranscript ?? null,
      transcript: text.transcript ?? null,
      transcriptionMetadata: (sessionResult?.metadata ?? {}) as never,
      postProcessMetadata: text.postProcessMetadata ?? null,
      warnings: [...(sessionResult?.warnings ?? []), ...(finalizeError ? [finalizeError] : []), ...(text.postProcessWarnings ?? [])],
      transcriptionId: pending?.id ?? null,
      existingAudioSnapshot: pending?.audioSnapshot ?? null,
      remoteStatus: remote.remoteStatus ?? null,
      remoteDeviceId: remote.remoteDeviceId ?? null,
    });
    // The final text goes into the row while it is pasted, not after: a crash in between must not leave
    // the words in the field and an empty row. The history list takes it once the text is out, so the
    // main window's redraw does not hold up the paste.
    let earlyWrite: Promise<void> | null = null;
    let outputEnded = () => {};
    const outputDone = new Promise<void>((resolve) => (outputEnded = resolve));
    const onFinalText = stores ? (text: FinalText) => void (earlyWrite = writeFinalTextEarly(storeInput(text), outputDone)) : undefined;
    let outcome = null;
    try {
      if (raw) {
        this.log.info("Post-processing transcript");
        outcome = await this.strategy.handleTranscript({
          rawTranscript: raw,
          processedTranscript: sessionResult?.processedTranscript ?? null,
          serverPostProcessMetadata: sessionResult?.postProcessMetadata,
          toneId,
          a11yInfo: a11yInfo as never,
          screenContext,
          currentApp,
          audio: recorded as never,
          transcriptionMetadata: sessionResult?.metadata ?? null,
          transcriptionWarnings: sessionResult?.warnings ?? [],
          onFinalText,
        });
      }
    } finally {
      outputEnded();
    }
    if (this.strategy.shouldStoreTranscript()) {
      this.pendingRow = null;
      storeTranscriptionRecord({ ...storeInput(outcome ?? {}, outcome ?? {}), after: earlyWrite }).catch((error) =>
        this.log.error(`Failed to store transcription: ${String(error)}`),
      );
    }
    return { shouldContinue: outcome?.shouldContinue ?? false };
  }

  // ---- handlers ----------------------------------------------------------------------------------------

  async onCancel(): Promise<void> {
    if (this.cancelWindow) {
      this.closeCancelWindow();
      dismissToast().catch(() => undefined);
      await this.abortRecording();
      return;
    }
    this.cancelWindow = setTimeout(() => (this.cancelWindow = null), CANCEL_WINDOW_MS);
    try {
      await showToast({
        title: "Cancel transcription?",
        message: "Press the 'cancel' hotkey again to discard the transcript.",
        toastType: "info",
        action: "confirm_cancel_transcription",
        duration: CANCEL_WINDOW_MS,
      });
    } catch (error) {
      this.log.error(`Failed to show cancel transcription toast: ${String(error)}`);
    }
  }

  async onWritingStyle(): Promise<void> {
    const now = this.now();
    const quick = now - this.lastStylePress <= STYLE_WINDOW_MS;
    this.lastStylePress = now;
    if (quick) await switchToneForward();
    else await flashToneTooltip();
  }

  async openChat(conversationId?: string): Promise<void> {
    const id = conversationId ?? getState().pillConversationId;
    if (id) await openConversation(id).catch((error) => this.log.error(`Failed to open conversation: ${String(error)}`));
    await surfaceMainWindow();
    await this.abortRecording();
  }

  async switchToTypeMode(): Promise<void> {
    this.log.info("Switching to type mode");
    this.clearTimers();
    this.resetControllers();
    // The recording is dropped, so nothing is left to keep quiet for: give the volume back now.
    this.restoreVolume();
    invokeCommand("set_phase", { phase: "idle" }).catch(() => undefined);
    invokeCommand("stop_recording", {}).catch((error) => this.log.verbose(`stop_recording failed during type mode switch: ${String(error)}`));
    this.session?.cleanup();
    this.session = null;
    setAssistantInputMode("type");
    await invokeCommand("set_overlay_focusable", { focusable: true });
  }
}
