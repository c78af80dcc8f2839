import { afterEach, describe, expect, it } from "vitest";
import { resolveTranscriptionChoice } from "./choice";
import { createTranscriptionSession, transcriptionSessionStreams } from "./sessions";
import { BatchTranscriptionSession, transcribeAudioBatch } from "./batch";
import { LocalStreamingTranscriptionSession } from "./localSession";
import { HostedStreamingSession } from "./hosted";
import { AzureStreamingSession, DeepgramStreamingSession } from "./streaming/sessions";
import { apiKey, setDictationLanguage, speechPage, toastsOf, useApiKey, useNodeNetworkParts } from "./testSupport";
import { getState } from "../../state/store";
import { arrangeState } from "../../state/testing";
import { logMessages, settle } from "../../test/harness";
import { fails } from "../../test/fakeIpc";
import { startFakeLocalServer } from "../../../tests/fakes/localServer";
import { startFakeServer, useFakeServers, waitUntil } from "../../../tests/fakes/server";
import type { OrganisationPolicy } from "../../state/clientState";

useFakeServers();
useNodeNetworkParts();
afterEach(() => setDictationLanguage(null));

const GROQ_ANSWER = { transcript: " hello world ", buildBodyMs: 1, uploadMs: 2, processingMs: 3, readResponseMs: 4, totalMs: 10, audioSizeBytes: 4096 };

describe("transcription choice", () => {
  it.each([
    ["local by default", (): void => undefined, "local", LocalStreamingTranscriptionSession, []],
    ["a key without its value", () => useApiKey(apiKey({ provider: "groq", keyFull: "" })), "local", LocalStreamingTranscriptionSession, ["No API key configured for API transcription."]],
    ["a keyless provider without a value", () => useApiKey(apiKey({ provider: "speaches", keyFull: null })), "api", BatchTranscriptionSession, []],
    ["Deepgram", () => useApiKey(apiKey({ provider: "deepgram" })), "api", DeepgramStreamingSession, []],
    ["Azure", () => useApiKey(apiKey({ provider: "azure" })), "api", AzureStreamingSession, []],
    ["the hosted service", () => arrangeState((s) => void (s.settings.aiTranscription.mode = "cloud")), "cloud", HostedStreamingSession, []],
    [
      "a policy that fixes the method",
      () => {
        useApiKey(apiKey({ provider: "openai" }));
        arrangeState((s) => void (s.enterpriseConfig = { allowChangeTranscriptionMethod: false } as OrganisationPolicy));
      },
      "cloud",
      HostedStreamingSession,
      [],
    ],
  ] as const)("%s", (_name, arrange, mode, kind, warnings) => {
    speechPage();
    arrange();
    const choice = resolveTranscriptionChoice(getState());
    expect(choice.mode).toBe(mode);
    expect(choice.warnings).toEqual(warnings);
    expect(createTranscriptionSession(choice)).toBeInstanceOf(kind);
  });

  it("tells whether the current settings stream", () => {
    speechPage();
    expect(transcriptionSessionStreams(getState())).toBe(false);
    useApiKey(apiKey({ provider: "elevenlabs" }));
    expect(transcriptionSessionStreams(getState())).toBe(true);
    useApiKey(apiKey({ provider: "azure" }));
    expect(transcriptionSessionStreams(getState())).toBe(false);
  });
});

describe("batch dispatcher", () => {
  it("gives a key without its value to the local server, with the warning only in the batch result", async () => {
    const server = await startFakeLocalServer();
    speechPage({ cpu: server });
    useApiKey(apiKey({ provider: "groq", keyFull: "" }));
    const result = await transcribeAudioBatch({ samples: new Float32Array(1600), sampleRate: 16000, dictationLanguage: "de" });
    expect(result.warnings).toEqual(["No API key configured for API transcription."]);
    expect(result.rawTranscript).toBe("heard 1600 samples");
    expect(result.metadata).toEqual({
      modelSize: "tiny",
      inferenceDevice: "CPU (fake)",
      transcriptionDurationMs: expect.any(Number),
      transcriptionPrompt: "Rarova",
      transcriptionApiKeyId: null,
      transcriptionMode: "local",
    });
    expect(server.sessions[0].body).toEqual({ model: "tiny", sampleRate: 16000, language: "de", initialPrompt: "Rarova" });
  });

  it("sends Groq 16 kHz samples rounded to 16 bits and the base language, and logs the timings", async () => {
    const ipc = speechPage({ answers: { groq_stt_with_timing: GROQ_ANSWER } });
    useApiKey(apiKey({ provider: "groq", keyFull: "gsk-1" }));
    setDictationLanguage("pt-BR");
    const result = await transcribeAudioBatch({ samples: [0.5, 0.5, 0.5, -1, -1, -1], sampleRate: 48000 });
    const args = ipc.callsOf("groq_stt_with_timing")[0].args as Record<string, unknown>;
    expect(args).toEqual({ apiKey: "gsk-1", model: "whisper-large-v3-turbo", audioBase64: expect.any(String), sampleRate: 16000, prompt: "Rarova", language: "pt" });
    // round(0.5 × 32767) = 16384; -1 gives -32767 by this rule.
    expect([...new Int16Array(Uint8Array.from(atob(args.audioBase64 as string), (c) => c.charCodeAt(0)).buffer)]).toEqual([16384, -32767]);
    expect(result.rawTranscript).toBe("hello world");
    expect(result.metadata).toMatchObject({ inferenceDevice: "API • Groq", modelSize: "whisper-large-v3-turbo", transcriptionMode: "api", transcriptionApiKeyId: "key-1" });
    expect(logMessages(ipc)).toContain("[Groq STT] build=1ms, upload=2ms, processing=3ms, read=4ms, total=10ms, audioSize=4KB");
  });

  it.each([
    ["xx-YY", "Unsupported dictation language: xx-YY"],
    ["en-ZZ", null],
  ])("validates the dictation language %s", async (code, failure) => {
    const ipc = speechPage({ answers: { groq_stt_with_timing: GROQ_ANSWER } });
    useApiKey(apiKey({ provider: "groq" }));
    setDictationLanguage(code);
    const run = transcribeAudioBatch({ samples: [0.1], sampleRate: 16000 });
    if (failure) await expect(run).rejects.toThrow(failure);
    else {
      await run;
      expect((ipc.callsOf("groq_stt_with_timing")[0].args as { language: string }).language).toBe("en");
    }
  });

  it("reads the keyboard's language when asked to, and English when that fails", async () => {
    const ipc = speechPage({ answers: { groq_stt_with_timing: GROQ_ANSWER, get_keyboard_language: "fr" } });
    useApiKey(apiKey({ provider: "groq" }));
    setDictationLanguage("keyboard-layout");
    await transcribeAudioBatch({ samples: [0.1], sampleRate: 16000 });
    ipc.answers.get_keyboard_language = fails("Failed to convert language name to string");
    await transcribeAudioBatch({ samples: [0.1], sampleRate: 16000 });
    expect(ipc.callsOf("groq_stt_with_timing").map((c) => (c.args as { language: string }).language)).toEqual(["fr", "en"]);
  });
});

describe("batch session with a self-hosted server", () => {
  it("posts the WAV to Speaches without authorisation and turns an answer without text into a warning and a toast", async () => {
    const speaches = await startFakeServer({ http: () => ({ body: {} }) });
    const ipc = speechPage();
    useApiKey(apiKey({ provider: "speaches", keyFull: "", baseUrl: `${speaches.origin}/` }));
    const session = new BatchTranscriptionSession();
    await session.onRecordingStart(16000);
    const result = await session.finalize({ samples: new Float32Array(160), sampleRate: 16000 });

    expect(result).toEqual({ rawTranscript: null, metadata: {}, warnings: ["Transcription failed: Error: Transcription failed: no text in response"] });
    await waitUntil(() => toastsOf(ipc).length === 1, "the toast");
    expect(toastsOf(ipc)[0]).toMatchObject({ title: "Transcription failed", message: "Error: Transcription failed: no text in response", toastType: "error" });
    const [request] = speaches.requests;
    expect([request.method, request.path, request.headers.authorization]).toEqual(["POST", "/v1/audio/transcriptions", undefined]);
    const form = request.text();
    expect(form).toContain('name="file"; filename="audio.wav"');
    expect(form).toContain("Content-Type: audio/wav");
    expect(form).toMatch(/name="model"\r\n\r\nSystran\/faster-whisper-large-v3\r\n/);
    expect(form).toMatch(/name="language"\r\n\r\nen\r\n/);
    expect(form).toMatch(/name="prompt"\r\n\r\nRarova\r\n/);
    // The WAV is the 16 kHz one: 44 bytes of header and 2 bytes a sample.
    expect(request.body.indexOf("RIFF")).toBeGreaterThan(0);
  });

  it("drops a transcript that only repeats the prompt, and a server error keeps its status and body", async () => {
    let answer: { status?: number; body: unknown } = { body: { text: "Rarova." } };
    const server = await startFakeServer({ http: () => answer });
    speechPage();
    useApiKey(apiKey({ provider: "openai-compatible", keyFull: "sk-local", baseUrl: server.origin }));
    const session = new BatchTranscriptionSession();
    const echoed = await session.finalize({ samples: new Float32Array(16), sampleRate: 16000 });
    expect(echoed.rawTranscript).toBe("");
    expect(echoed.metadata).toMatchObject({ inferenceDevice: "API • OpenAI Compatible", modelSize: "whisper-1", transcriptionMode: "api" });
    expect(server.requests[0].path).toBe("/v1/audio/transcriptions");
    expect(server.requests[0].headers.authorization).toBe("Bearer sk-local");

    answer = { status: 503, body: "overloaded" };
    const failed = await session.finalize({ samples: new Float32Array(16), sampleRate: 16000 });
    expect(failed.warnings).toEqual(["Transcription failed: Error: OpenAI Compatible transcription failed: 503 - overloaded"]);
  });

  it.each([
    [{ samples: [], sampleRate: 16000 }],
    [{ samples: [0.1], sampleRate: 0 }],
    [{ samples: [0.1], sampleRate: null }],
  ])("answers no transcript and sends nothing for %o", async (audio) => {
    const ipc = speechPage({ answers: { groq_stt_with_timing: GROQ_ANSWER } });
    useApiKey(apiKey({ provider: "groq" }));
    expect(await new BatchTranscriptionSession().finalize(audio)).toEqual({ rawTranscript: null, metadata: {}, warnings: [] });
    expect(ipc.callsOf("groq_stt_with_timing")).toEqual([]);
  });
});

describe("local streaming session", () => {
  it("queues chunks until the server session exists and writes them in order", async () => {
    const server = await startFakeLocalServer();
    const ipc = speechPage({ cpu: server });
    arrangeState((s) => void (s.settings.aiTranscription.device = "cpu"));
    const hold = ipc.hold("local_transcription_ensure_started");
    const session = new LocalStreamingTranscriptionSession();
    const started = session.onRecordingStart(48000);
    await waitUntil(() => ipc.listeners.some((l) => l.event === "audio_chunk"), "the subscription");
    ipc.emit("audio_chunk", { samples: new Array(30).fill(0.3) });
    ipc.emit("audio_chunk", { samples: [] });
    hold();
    await started;
    ipc.emit("audio_chunk", { samples: new Array(6).fill(0.6) });
    const result = await session.finalize({ samples: new Float32Array(36), sampleRate: 48000 });
    expect(server.sessions[0].body).toEqual({ model: "tiny", sampleRate: 16000, language: "en", initialPrompt: "Rarova" });
    expect(server.sessions[0].chunks.map((c) => c.length)).toEqual([10, 2]);
    expect(server.sessions[0].chunks[1][0]).toBeCloseTo(0.6);
    expect(result).toEqual({
      rawTranscript: "heard 12 samples",
      metadata: { modelSize: "tiny", inferenceDevice: "CPU (fake)", transcriptionMode: "local", transcriptionPrompt: "Rarova", transcriptionDurationMs: 12 },
      warnings: [],
    });
    expect(ipc.listeners.filter((l) => l.event === "audio_chunk")).toEqual([]);
  });

  // The recorder holds back what arrived since its last chunk, and a microphone that delivers in one burst
  // or stalls leaves the whole take unsent: the recording's own samples make up the rest.
  // The stop's answer gives the recording as plain numbers; the page's own tests and callers may give a Float32Array.
  it.each([
    ["nothing was streamed", [], 48, [16], "floats"],
    ["part was streamed", [30], 48, [10, 6], "floats"],
    ["all was streamed", [30, 18], 48, [10, 6], "floats"],
    ["nothing was streamed, the recording as numbers", [], 48, [16], "numbers"],
    ["part was streamed, the recording as numbers", [30], 48, [10, 6], "numbers"],
    ["all was streamed, the recording as numbers", [30, 18], 48, [10, 6], "numbers"],
  ] as const)("writes the recorded samples it has not streamed before the finalize: %s", async (_name, chunks, recorded, sent, form) => {
    const server = await startFakeLocalServer();
    const ipc = speechPage({ cpu: server });
    const session = new LocalStreamingTranscriptionSession();
    await session.onRecordingStart(48000);
    const floats = Float32Array.from({ length: recorded }, (_, i) => (i < 30 ? 0.3 : 0.9));
    const samples = form === "numbers" ? Array.from(floats) : floats;
    let at = 0;
    for (const length of chunks) ipc.emit("audio_chunk", { samples: Array.from(floats.subarray(at, (at += length))) });
    const result = await session.finalize({ samples, sampleRate: 48000 });
    expect(server.sessions[0].chunks.map((c) => c.length)).toEqual(sent);
    expect(server.sessions[0].chunks.at(-1)!.at(-1)).toBeCloseTo(0.9);
    expect(result.rawTranscript).toBe("heard 16 samples");
  });

  // The tail goes out at the stop, before the finalize; a chunk event the recorder sent before it stopped
  // can still arrive after that, and its samples are in the tail already: sending it too would double them.
  it("writes the unstreamed tail at the stop, and a chunk arriving after it is not sent again", async () => {
    const server = await startFakeLocalServer();
    const ipc = speechPage({ cpu: server });
    const session = new LocalStreamingTranscriptionSession();
    await session.onRecordingStart(48000);
    const samples = Float32Array.from({ length: 48 }, (_, i) => (i < 30 ? 0.3 : 0.9));
    ipc.emit("audio_chunk", { samples: Array.from(samples.subarray(0, 30)) });
    await waitUntil(() => server.sessions[0]?.chunks.length === 1, "the first chunk");
    session.onRecordingStopped({ samples, sampleRate: 48000 });
    await waitUntil(() => server.sessions[0].chunks.length === 2, "the tail before the finalize");
    ipc.emit("audio_chunk", { samples: Array.from(samples.subarray(30)) });
    const result = await session.finalize({ samples, sampleRate: 48000 });
    expect(server.sessions[0].chunks.map((c) => c.length)).toEqual([10, 6]);
    expect(server.sessions[0].chunks[1].at(-1)).toBeCloseTo(0.9);
    expect(result.rawTranscript).toBe("heard 16 samples");
  });

  it("falls back to the batch path when the server session cannot be made, keeping the warning first", async () => {
    const server = await startFakeLocalServer();
    const ipc = speechPage({ cpu: "core-transcription-cpu did not start" });
    const session = new LocalStreamingTranscriptionSession();
    await session.onRecordingStart(16000);
    expect(logMessages(ipc)).toContain("[local-stream-session] start failed, falling back (core-transcription-cpu did not start)");

    // The batch path asks the local server again; when that fails too, finalize fails with its error.
    await expect(session.finalize({ samples: new Float32Array(16), sampleRate: 16000 })).rejects.toBe("core-transcription-cpu did not start");

    await session.onRecordingStart(16000);
    ipc.answers.local_transcription_ensure_started = { mode: "cpu", running: true, port: server.port, baseUrl: server.origin, pid: 1 };
    useApiKey(apiKey({ provider: "groq", keyFull: "" }));
    const result = await session.finalize({ samples: new Float32Array(16), sampleRate: 16000 });
    expect(result.rawTranscript).toBe("heard 16 samples");
    expect(result.warnings).toEqual([
      "Local streaming session unavailable, falling back to batch mode (core-transcription-cpu did not start)",
      "No API key configured for API transcription.",
    ]);
  });

  it("falls back to the batch path when the server finalisation fails, and skips it without audio", async () => {
    const server = await startFakeLocalServer();
    speechPage({ cpu: server });
    const session = new LocalStreamingTranscriptionSession();
    await session.onRecordingStart(16000);
    server.fail({ path: /\/finalize$/, status: 422, message: "decoder failed" });
    const result = await session.finalize({ samples: new Float32Array(8), sampleRate: 16000 });
    expect(result.warnings).toEqual(["Local streaming transcription failed, falling back to batch mode (decoder failed)"]);
    expect(result.rawTranscript).toBe("heard 8 samples");

    await session.onRecordingStart(16000);
    server.fail({ path: /\/finalize$/, status: 422, message: "decoder failed" });
    const empty = await session.finalize({ samples: [], sampleRate: 16000 });
    expect(empty).toEqual({
      rawTranscript: null,
      metadata: { transcriptionMode: "local", transcriptionPrompt: "Rarova" },
      warnings: ["Local streaming transcription failed, falling back to batch mode (decoder failed)"],
    });
    expect(server.requestsTo("/v1/transcriptions/sessions", "POST")).toHaveLength(3);
  });
});

describe("local device setting", () => {
  it("sends the setting gpu-1 to the GPU build as gpu:1, and nothing once it fell back to the CPU build", async () => {
    const cpu = await startFakeLocalServer();
    const gpu = await startFakeLocalServer({ mode: "gpu" });
    const ipc = speechPage({ cpu, gpu });
    arrangeState((s) => void (s.settings.aiTranscription.device = "gpu-1"));
    const session = new LocalStreamingTranscriptionSession();
    await session.onRecordingStart(16000);
    await session.finalize({ samples: [], sampleRate: 16000 });
    expect(gpu.sessions[0].body).toMatchObject({ deviceId: "gpu:1" });

    // The GPU build stops answering: the batch path repeats on the CPU build, without the device.
    await gpu.stop();
    const result = await transcribeAudioBatch({ samples: new Float32Array(16), sampleRate: 16000 });
    expect(result.rawTranscript).toBe("heard 16 samples");
    expect(cpu.sessions[0].body.deviceId).toBeUndefined();
    expect(logMessages(ipc).some((m) => m.startsWith("[local-sidecar:gpu] unavailable, falling back to CPU ("))).toBe(true);
  });
});

describe("hosted session", () => {
  it("fails its start without any request and releases its subscription", async () => {
    const ipc = speechPage();
    const session = new HostedStreamingSession();
    await expect(session.onRecordingStart(16000)).rejects.toThrow(
      "Unable to connect to the server. Please check your internet connection or try signing in again.",
    );
    await settle();
    expect(ipc.listeners).toEqual([]);
    expect(ipc.callsOf("plugin:http|fetch")).toEqual([]);
    expect(logMessages(ipc).some((m) => m.startsWith("[NewServer] Failed to start streaming:") && m.includes("no server is configured"))).toBe(true);
  });
});
