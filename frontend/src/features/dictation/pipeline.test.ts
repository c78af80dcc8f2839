// One dictation through the strategy and the history store, as the dictation controller drives them:
// pending row with audio, transcript handling, output, and the final record.
import { afterEach, describe, expect, it, vi } from "vitest";
import { getState } from "../../state/store";
import { arrangeState } from "../../state/testing";
import { fails, type FakeIpc } from "../../test/fakeIpc";
import { freshWindow, logMessages, settle } from "../../test/harness";
import { useFakeServers, waitUntil } from "../../../tests/fakes/server";
import { completion, openAiError, startChatServer, type ChatScript } from "../../../tests/fakes/chat";
import { setUpDictation, TEST_USER } from "../llm/testState";
import { DictationRecordingStrategy, routeTranscriptOutput, type TranscriptInput } from "./dictationStrategy";
import { createPendingTranscription, storeTranscriptionRecord, type RecordedAudio } from "./transcriptionStore";

useFakeServers();
afterEach(() => vi.useRealTimers());

const AUDIO: RecordedAudio = { samples: new Float32Array(4800).fill(0.25), sampleRate: 48000 };
const SNAPSHOT = { filePath: "/data/transcription-audio/x.wav", durationMs: 100 };

const backEnd = (extra: Record<string, unknown> = {}) => ({
  paste: null,
  set_phase: null,
  remote_sender_deliver_final_text: null,
  store_transcription_audio_pcm16: SNAPSHOT,
  transcription_create: { __echo: "transcription" },
  transcription_update: { __echo: "transcription" },
  user_get_one: { ...TEST_USER, createdAt: 0, updatedAt: 0 },
  user_set_one: { __echo: "user" },
  "plugin:event|emit_to": null,
  ...extra,
});

async function dictation(script: ChatScript | null, answers: Record<string, unknown> = {}, setup: Parameters<typeof setUpDictation>[0] = {}) {
  const server = script ? await startChatServer(script, /\/v1\/chat\/completions$/) : null;
  const { ipc } = freshWindow({ endpoints: server ? { openai: server.origin } : {}, answers: backEnd(answers) });
  setUpDictation(script ? setup : { key: null, ...setup });
  return { server, ipc };
}

/** The controller's order: pending row, transcript handling, then the final store. */
async function runDictation(rawTranscript: string | null, input: Partial<TranscriptInput> = {}, warnings: string[] = []) {
  const strategy = new DictationRecordingStrategy();
  const pending = await createPendingTranscription(AUDIO);
  const outcome = rawTranscript ? await strategy.handleTranscript({ rawTranscript, toneId: null, ...input }) : null;
  const stored = await storeTranscriptionRecord({
    audio: AUDIO,
    rawTranscript,
    sanitizedTranscript: outcome?.sanitizedTranscript,
    transcript: outcome?.transcript,
    transcriptionMetadata: { transcriptionMode: "api", inferenceDevice: "API • Groq" },
    postProcessMetadata: outcome?.postProcessMetadata,
    warnings: [...warnings, ...(outcome?.postProcessWarnings ?? [])],
    transcriptionId: pending?.id,
    existingAudioSnapshot: pending?.audioSnapshot,
    remoteStatus: outcome?.remoteStatus,
    remoteDeviceId: outcome?.remoteDeviceId,
  });
  return { strategy, pending, outcome, stored };
}

const argsOf = (ipc: FakeIpc, command: string) => ipc.callsOf(command).map((c) => c.args as Record<string, unknown>);
const toasts = (ipc: FakeIpc) =>
  argsOf(ipc, "plugin:event|emit_to")
    .filter((a) => a.event === "toast")
    .map((a) => (a.payload as { toast: Record<string, unknown> }).toast);

describe("a dictation", () => {
  it("pre-saves 16 kHz audio under the row's id, pastes the cleaned text and updates the row", async () => {
    const { ipc } = await dictation([completion('{"processedTranscription":"Hello world."}')]);
    const { pending, stored } = await runDictation("hello world");
    expect(argsOf(ipc, "paste")).toEqual([{ text: "Hello world. ", keybind: null }]);
    const audio = ipc.callsOf("store_transcription_audio_pcm16");
    expect(audio).toHaveLength(1);
    expect(audio[0].headers).toMatchObject({ "x-transcription-id": pending!.id, "x-sample-rate": "16000" });
    // 4800 samples at 48 kHz are 1600 at 16 kHz, two bytes each.
    expect((audio[0].body as number[]).length).toBe(3200);
    expect(argsOf(ipc, "transcription_create")[0].transcription).toMatchObject({ id: pending!.id, transcript: "", audio: SNAPSHOT });
    const updated = argsOf(ipc, "transcription_update")[0].transcription as Record<string, unknown>;
    expect(updated).toMatchObject({
      id: pending!.id,
      transcript: "Hello world.",
      rawTranscript: "hello world",
      sanitizedTranscript: "hello world",
      warnings: null,
      postProcessMode: "api",
      postProcessDevice: "API • OpenAI",
      transcriptionMode: "api",
      audio: SNAPSHOT,
    });
    expect(stored).toMatchObject({ wordCount: 2 });
    expect(getState().transcriptions.transcriptionIds[0]).toBe(pending!.id);
    await waitUntil(() => argsOf(ipc, "user_set_one").length > 0, "the word counters");
    expect((argsOf(ipc, "user_set_one").at(-1)!.user as { wordsTotal: number }).wordsTotal).toBe(2);
  });

  it("stores a failed transcription with its warning and pastes nothing", async () => {
    const { ipc } = await dictation(null);
    const { stored } = await runDictation(null, {}, ["Groq error: 401"]);
    expect(ipc.callsOf("paste")).toHaveLength(0);
    expect(argsOf(ipc, "transcription_update")[0].transcription).toMatchObject({
      transcript: "[Transcription Failed]",
      rawTranscript: "",
      warnings: ["Groq error: 401"],
    });
    expect(stored.wordCount).toBe(0);
  });

  it("pastes the sanitized transcript when the model fails, and says so on the toast", async () => {
    const { ipc } = await dictation([openAiError(500, "model unavailable")], {}, {});
    arrangeState((s) => {
      s.termById.t = { id: "t", createdAt: "", sourceValue: "github", destinationValue: "GitHub", isReplacement: true };
      s.dictionary.termIds = ["t"];
    });
    const { outcome } = await runDictation("push it to github now");
    expect(argsOf(ipc, "paste")).toEqual([{ text: "push it to GitHub now ", keybind: null }]);
    expect(outcome!.transcript).toBe("push it to GitHub now");
    expect(outcome!.postProcessWarnings).toEqual(["500 model unavailable"]);
    expect(toasts(ipc)).toEqual([expect.objectContaining({ title: "Post-processing failed — pasted raw transcript", message: "500 model unavailable", toastType: "info" })]);
  });

  it("shows a failed toast when the fallback paste fails too, and still stores the record", async () => {
    const { ipc } = await dictation([openAiError(500, "down")], { paste: fails("no focused window") });
    const { stored } = await runDictation("push it now");
    expect(toasts(ipc)).toEqual([expect.objectContaining({ title: "Transcription failed", message: "500 down", toastType: "error" })]);
    expect(stored.transcription?.transcript).toBe("push it now");
    expect(logMessages(ipc).some((m) => m.startsWith("Raw fallback paste failed: "))).toBe(true);
  });

  it("keeps the record when the paste of the final text fails", async () => {
    const { ipc } = await dictation([completion('{"processedTranscription":"Done."}')], { paste: fails("no focused window") });
    const { stored } = await runDictation("done");
    expect(getState().snackbarMessage).toBe("Unable to insert transcription.");
    expect(stored.transcription?.transcript).toBe("Done.");
    expect(ipc.callsOf("transcription_update")).toHaveLength(1);
  });

  it("sends the final text to the paired receiver when remote output is on", async () => {
    const { ipc } = await dictation([completion('{"processedTranscription":"Hello world."}')], {}, { prefs: { remoteOutputEnabled: true, remoteTargetDeviceId: "dev-1" } });
    const { outcome } = await runDictation("hello world");
    expect(argsOf(ipc, "remote_sender_deliver_final_text")).toEqual([{ args: { targetDeviceId: "dev-1", text: "Hello world. ", mode: "dictation" } }]);
    expect(ipc.callsOf("paste")).toHaveLength(0);
    expect(outcome).toMatchObject({ remoteStatus: "sent", remoteDeviceId: "dev-1" });
    expect(argsOf(ipc, "transcription_update")[0].transcription).toMatchObject({ remoteStatus: "sent", remoteDeviceId: "dev-1" });
    expect(getState().snackbarMessage).toBe("Transcript sent to paired receiver.");
    expect(await routeTranscriptOutput({ text: " ", mode: "dictation" })).toEqual({ delivered: false, remote: true });
    expect(ipc.callsOf("remote_sender_deliver_final_text")).toHaveLength(1);
  });

  it("pastes with the focused application's keybind", async () => {
    const { ipc } = await dictation(null);
    arrangeState((s) => void (s.appTargetById.term = { id: "term", name: "Terminal", pasteKeybind: "ctrl+shift+v" }));
    await routeTranscriptOutput({ text: "ls ", mode: "dictation", currentAppId: "term" });
    expect(argsOf(ipc, "paste")).toEqual([{ text: "ls ", keybind: "ctrl+shift+v" }]);
  });

  it("does not translate into the language that was spoken", async () => {
    const { server } = await dictation([completion('{"processedTranscription":"Fine."}')], {}, { prefs: { translationEnabled: true, translationTargetLanguage: "en" } });
    const { outcome } = await runDictation("fine fine ok");
    expect(server!.requests).toHaveLength(1);
    expect(outcome!.transcript).toBe("Fine.");
  });
});

describe("separate translation", () => {
  it("translates what the tone left alone, and records a failed translation as a warning", async () => {
    const { server, ipc } = await dictation([completion('{"processedTranscription":"Hallo Welt."}'), openAiError(400, "bad request")], {}, {
      prefs: { translationEnabled: true, translationTargetLanguage: "de" },
    });
    const first = await runDictation("hello world", { toneId: "verbatim" });
    expect((server!.bodies()[0].response_format as { json_schema: { name: string } }).json_schema.name).toBe("transcription_translation");
    expect(first.outcome!.transcript).toBe("Hallo Welt.");
    const second = await runDictation("good morning", { toneId: "verbatim" });
    expect(second.outcome!.transcript).toBe("good morning");
    expect(second.outcome!.postProcessWarnings).toEqual(["Translation failed: 400 bad request"]);
    expect(argsOf(ipc, "paste").map((a) => a.text)).toEqual(["Hallo Welt. ", "good morning "]);
  });
});

describe("real-time output", () => {
  const segments = async (setup: Parameters<typeof setUpDictation>[0]) => {
    const { ipc } = await dictation(null, {}, { prefs: { realtimeOutputEnabled: true }, ...setup });
    const strategy = new DictationRecordingStrategy();
    for (const word of ["a", "b", "c"]) strategy.handleInterimSegment(word);
    return { ipc, strategy };
  };

  it("pastes each segment in order in manual styling with Verbatim, then one space; stores the words joined", async () => {
    const { ipc, strategy } = await segments({ user: { stylingMode: "manual", activeToneIds: ["default", "verbatim"], selectedToneId: "verbatim" } });
    const outcome = await strategy.handleTranscript({ rawTranscript: "a b c", toneId: "verbatim" });
    expect(argsOf(ipc, "paste").map((a) => a.text)).toEqual(["a", " b", " c", " "]);
    expect(outcome).toMatchObject({ transcript: "a b c", sanitizedTranscript: "a b c", postProcessMetadata: {}, postProcessWarnings: [] });
  });

  it("never pastes segments in app styling", async () => {
    const { ipc, strategy } = await segments({ prefs: { realtimeOutputEnabled: true, activeToneId: "verbatim" } });
    await settle();
    expect(ipc.callsOf("paste")).toHaveLength(0);
    expect(strategy.hasStreamedSegments).toBe(false);
  });

  it("goes on after a failed segment paste", async () => {
    const { ipc } = await dictation(null, {}, { prefs: { realtimeOutputEnabled: true }, user: { stylingMode: "manual", activeToneIds: ["verbatim"], selectedToneId: "verbatim" } });
    let calls = 0;
    ipc.answers.paste = () => (++calls === 1 ? { __error: "busy" } : null);
    const strategy = new DictationRecordingStrategy();
    strategy.handleInterimSegment("one");
    strategy.handleInterimSegment("two");
    await strategy.handleTranscript({ rawTranscript: "one two" });
    expect(argsOf(ipc, "paste").map((a) => a.text)).toEqual(["one", " two", " "]);
    expect(logMessages(ipc)).toContain("Failed to paste interim segment: busy");
  });
});

describe("storing", () => {
  it("in incognito mode writes nothing and counts words only when asked to", async () => {
    const { ipc } = await dictation(null, {}, { prefs: { incognitoModeEnabled: true, incognitoModeIncludeInStats: false } });
    expect(await createPendingTranscription(AUDIO)).toBeNull();
    expect(await storeTranscriptionRecord({ audio: AUDIO, rawTranscript: "hi there", transcript: "Hi there." })).toEqual({ transcription: null, wordCount: 2 });
    expect(ipc.callsOf("transcription_create")).toHaveLength(0);
    expect(ipc.callsOf("store_transcription_audio_pcm16")).toHaveLength(0);
    expect(ipc.callsOf("user_set_one")).toHaveLength(0);
    arrangeState((s) => void (s.userPrefs!.incognitoModeIncludeInStats = true));
    await storeTranscriptionRecord({ audio: AUDIO, rawTranscript: "hi there", transcript: "Hi there." });
    expect(ipc.callsOf("user_set_one")).toHaveLength(1);
  });

  it("creates the record when the pending row could not be written", async () => {
    let creates = 0;
    const { ipc } = await dictation(null, { transcription_create: (a: { transcription: unknown }) => (++creates === 1 ? { __error: "database is locked" } : a.transcription) });
    const pending = await createPendingTranscription(AUDIO);
    expect(pending).toMatchObject({ created: false, audioSnapshot: SNAPSHOT });
    const { transcription } = await storeTranscriptionRecord({ audio: AUDIO, rawTranscript: "hi", transcript: "Hi.", transcriptionId: pending!.id, existingAudioSnapshot: pending!.audioSnapshot });
    expect(ipc.callsOf("transcription_update")).toHaveLength(0);
    expect(argsOf(ipc, "transcription_create")[1].transcription).toMatchObject({ id: pending!.id, transcript: "Hi.", audio: SNAPSHOT });
    expect(transcription?.id).toBe(pending!.id);
    // The audio was not written a second time.
    expect(ipc.callsOf("store_transcription_audio_pcm16")).toHaveLength(1);
  });

  it("writes the pending row without audio when the audio store takes longer than 20 s", async () => {
    const { ipc } = await dictation(null);
    ipc.hold("store_transcription_audio_pcm16");
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const pending = createPendingTranscription(AUDIO);
    await vi.advanceTimersByTimeAsync(20000);
    expect(await pending).toMatchObject({ audioSnapshot: null, created: true });
    expect(argsOf(ipc, "transcription_create")[0].transcription).not.toHaveProperty("audio");
    expect(logMessages(ipc)).toContain("Failed to pre-save audio: Error: store_transcription_audio_pcm16 timed out after 20000ms");
  });

  it.each([
    [{ samples: AUDIO.samples, sampleRate: undefined }, "Recording missing sample rate. Please try again."],
    [{ samples: new Float32Array(0), sampleRate: 16000 }, undefined],
  ])("refuses audio %o", async (audio, snackbar) => {
    const { ipc } = await dictation(null);
    expect(await storeTranscriptionRecord({ audio: audio as RecordedAudio, rawTranscript: "x", transcript: "x" })).toEqual({ transcription: null, wordCount: 0 });
    expect(ipc.callsOf("transcription_create")).toHaveLength(0);
    expect(getState().snackbarMessage).toBe(snackbar);
  });

  it("reports a record that cannot be stored", async () => {
    await dictation(null, { transcription_create: fails("disk full") });
    expect(await storeTranscriptionRecord({ audio: AUDIO, rawTranscript: "x", transcript: "x" })).toEqual({ transcription: null, wordCount: 0 });
    expect(getState().snackbarMessage).toBe("Unable to save transcription. Please try again.");
  });
});
