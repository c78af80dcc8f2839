import { afterEach, describe, expect, it, vi } from "vitest";
import { AssemblyAIStreamingSession, AzureStreamingSession, DeepgramStreamingSession, ElevenLabsStreamingSession } from "./sessions";
import { assemblyaiTestIntegration, deepgramTestIntegration, elevenLabsRate, elevenlabsTestIntegration } from "./providers";
import { setDictationLanguage, speechPage, useNodeNetworkParts } from "../testSupport";
import { setAzureRecognizerFactory, type AzureContinuousHandlers } from "../providers/azureSpeech";
import { startFakeAssemblyAI, startFakeDeepgram, startFakeElevenLabs } from "../../../../tests/fakes/streamingProviders";
import { useFakeServers, waitUntil } from "../../../../tests/fakes/server";
import type { FakeIpc } from "../../../test/fakeIpc";

useFakeServers();
useNodeNetworkParts();
afterEach(() => {
  vi.useRealTimers();
  setDictationLanguage(null);
  setAzureRecognizerFactory(null);
});

const chunk = (n: number, value = 0.5) => ({ samples: new Array(n).fill(value) });
const subscribed = (ipc: FakeIpc) => waitUntil(() => ipc.listeners.some((l) => l.event === "audio_chunk"), "the audio subscription");
const pcmValues = (frame: Buffer) => Array.from({ length: frame.length / 2 }, (_, i) => frame.readInt16LE(i * 2));

describe("Deepgram streaming", () => {
  it("streams pieces of 20 to 100 ms, pads the tail, ends with CloseStream and collects the final segments", async () => {
    const deepgram = await startFakeDeepgram();
    const ipc = speechPage({ endpoints: { deepgramStreaming: deepgram.wsOrigin } });
    setDictationLanguage("en");
    const session = new DeepgramStreamingSession("dg-key");
    const interim: string[] = [];
    session.setInterimResultCallback((t) => interim.push(t));
    await session.onRecordingStart(48000);
    await subscribed(ipc);
    // Before the socket opens the audio is queued, not lost.
    ipc.emit("audio_chunk", chunk(5000));
    await waitUntil(() => deepgram.audioFrames().length === 1, "the first piece");
    ipc.emit("audio_chunk", chunk(900));
    ipc.emit("audio_chunk", chunk(100, -0.25));
    await waitUntil(() => deepgram.audioFrames().length === 2, "the second piece");
    const result = await session.finalize({ samples: [], sampleRate: 48000 });

    expect(deepgram.sockets[0].path).toBe(
      "/v1/listen?encoding=linear16&sample_rate=48000&model=nova-3&punctuate=true&smart_format=true&interim_results=true&endpointing=300&language=en",
    );
    expect(deepgram.sockets[0].protocols).toEqual(["token", "dg-key"]);
    const frames = deepgram.audioFrames();
    expect(frames.map((f) => f.length)).toEqual([9600, 2200, 1920]);
    const tail = pcmValues(frames[2]);
    expect(tail.slice(0, 100).every((v) => v === -8192)).toBe(true);
    expect(tail.slice(100).every((v) => v === 0)).toBe(true);
    expect(deepgram.textMessages()).toEqual([{ type: "CloseStream" }]);
    expect(result).toEqual({
      rawTranscript: "hello world",
      metadata: { inferenceDevice: "API • Deepgram (Streaming)", transcriptionMode: "api", transcriptionDurationMs: expect.any(Number) },
      warnings: [],
    });
    expect(interim).toEqual(["hello", "world"]);
    // A second finalize answers at once and sends nothing.
    expect((await session.finalize({ samples: [], sampleRate: 48000 })).rawTranscript).toBe("hello world");
    expect(deepgram.textMessages()).toHaveLength(1);
  });

  it("ends with no text and a warning when the socket is refused, after waiting for the failed start", async () => {
    const deepgram = await startFakeDeepgram({ refuse: 401 });
    const ipc = speechPage({ endpoints: { deepgramStreaming: deepgram.wsOrigin } });
    const session = new DeepgramStreamingSession("bad");
    await session.onRecordingStart(16000);
    const result = await session.finalize({ samples: [], sampleRate: 16000 });
    expect(result).toEqual({
      rawTranscript: null,
      metadata: { inferenceDevice: "API • Deepgram (Streaming)", transcriptionMode: "api" },
      warnings: ["Deepgram streaming session was not established"],
    });
    expect(deepgram.refusedSockets).toHaveLength(1);
    await waitUntil(() => ipc.listeners.length === 0, "the subscription released");
  });

  it("ends the wait after 3,000 ms with the segments so far when the end is never confirmed", async () => {
    const deepgram = await startFakeDeepgram({ silentAtEnd: true });
    const ipc = speechPage({ endpoints: { deepgramStreaming: deepgram.wsOrigin } });
    const session = new DeepgramStreamingSession("k");
    await session.onRecordingStart(16000);
    await subscribed(ipc);
    await waitUntil(() => deepgram.sockets.length === 1, "the socket");
    ipc.emit("audio_chunk", chunk(320));
    await waitUntil(() => deepgram.audioFrames().length === 1, "audio");
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const finalizing = session.finalize({ samples: [], sampleRate: 16000 });
    await waitUntil(() => deepgram.textMessages().length === 1, "CloseStream");
    await vi.advanceTimersByTimeAsync(3000);
    expect((await finalizing).rawTranscript).toBe("hello");
  });
});

describe("ElevenLabs streaming", () => {
  it("asks a token with the key, declares the capture rate, and commits only the last piece", async () => {
    const eleven = await startFakeElevenLabs();
    const ipc = speechPage({ endpoints: { elevenlabs: eleven.origin, elevenlabsStreaming: eleven.wsOrigin } });
    const session = new ElevenLabsStreamingSession("xi-key");
    await session.onRecordingStart(48000);
    await subscribed(ipc);
    ipc.emit("audio_chunk", chunk(4800));
    ipc.emit("audio_chunk", chunk(500));
    await waitUntil(() => eleven.textMessages().length === 1, "the first piece");
    const result = await session.finalize({ samples: [], sampleRate: 48000 });

    const token = eleven.requestsTo("/v1/single-use-token/realtime_scribe", "POST");
    expect(token.map((r) => r.headers["xi-api-key"])).toEqual(["xi-key"]);
    expect(eleven.sockets[0].path).toBe("/v1/speech-to-text/realtime?token=tok%2F1%2Bx&model_id=scribe_v2_realtime&audio_format=pcm_48000&commit_strategy=vad");
    const pieces = eleven.textMessages() as { message_type: string; audio_base_64: string; commit: boolean; sample_rate: number }[];
    expect(pieces.map((p) => [p.message_type, Buffer.from(p.audio_base_64, "base64").length, p.commit, p.sample_rate])).toEqual([
      ["input_audio_chunk", 9600, false, 48000],
      ["input_audio_chunk", 1920, true, 48000],
    ]);
    expect(result.rawTranscript).toBe("hello world");
  });

  it("resamples a rate it does not take to the declared one", async () => {
    expect([32000, 12000, 11025, 96000, 8000].map(elevenLabsRate)).toEqual([24000, 8000, 8000, 48000, 8000]);
    const eleven = await startFakeElevenLabs();
    const ipc = speechPage({ endpoints: { elevenlabs: eleven.origin, elevenlabsStreaming: eleven.wsOrigin } });
    const session = new ElevenLabsStreamingSession("xi-key");
    await session.onRecordingStart(32000);
    await subscribed(ipc);
    ipc.emit("audio_chunk", { samples: Array.from({ length: 3200 }, (_, i) => (i % 2 ? 0.5 : -0.5)) });
    await session.finalize({ samples: [], sampleRate: 32000 });
    expect(eleven.sockets[0].url.searchParams.get("audio_format")).toBe("pcm_24000");
    const pieces = eleven.textMessages() as { audio_base_64: string; sample_rate: number }[];
    const sent = pieces.reduce((n, p) => n + Buffer.from(p.audio_base_64, "base64").length / 2, 0);
    // 100 ms at 32 kHz is 2,400 samples at 24 kHz (the last position waits for a following sample).
    expect(sent).toBeGreaterThanOrEqual(2399);
    expect(sent).toBeLessThanOrEqual(2400);
    expect(pieces.every((p) => p.sample_rate === 24000)).toBe(true);
  });

  it("closes a connection that opens after the recording was already cleaned up", async () => {
    const eleven = await startFakeElevenLabs();
    const ipc = speechPage({ endpoints: { elevenlabs: eleven.origin, elevenlabsStreaming: eleven.wsOrigin } });
    const session = new ElevenLabsStreamingSession("xi-key");
    const starting = session.onRecordingStart(16000);
    session.cleanup();
    await starting;
    await waitUntil(() => eleven.sockets.length === 1 && eleven.sockets[0].closed, "the late socket closed");
    await waitUntil(() => ipc.listeners.length === 0, "no subscription left");
    expect((await session.finalize({ samples: [], sampleRate: 16000 })).warnings).toEqual(["ElevenLabs streaming session was not established"]);
  });

  it("reports a refused token as a session that was not established", async () => {
    const eleven = await startFakeElevenLabs({ tokenStatus: 401 });
    const ipc = speechPage({ endpoints: { elevenlabs: eleven.origin, elevenlabsStreaming: eleven.wsOrigin } });
    const session = new ElevenLabsStreamingSession("bad");
    await session.onRecordingStart(16000);
    expect((await session.finalize({ samples: [], sampleRate: 16000 })).warnings).toEqual(["ElevenLabs streaming session was not established"]);
    expect(eleven.sockets).toHaveLength(0);
    expect(ipc.listeners).toEqual([]);
  });
});

describe("AssemblyAI streaming", () => {
  it("opens with the rate and the key, sends Terminate and answers when the socket closes", async () => {
    const assembly = await startFakeAssemblyAI({ transcripts: ["hello there", "world"] });
    const ipc = speechPage({ endpoints: { assemblyaiStreaming: assembly.wsOrigin } });
    const session = new AssemblyAIStreamingSession("KEY");
    const interim: string[] = [];
    session.setInterimResultCallback((t) => interim.push(t));
    await session.onRecordingStart(16000);
    await subscribed(ipc);
    ipc.emit("audio_chunk", chunk(400));
    ipc.emit("audio_chunk", chunk(500));
    await waitUntil(() => assembly.audioFrames().length === 1, "audio");
    const result = await session.finalize({ samples: [], sampleRate: 16000 });
    expect(assembly.sockets[0].path).toBe("/v3/ws?sample_rate=16000&token=KEY");
    // 50 ms is the smallest piece: 400 samples wait, 900 go at once.
    expect(assembly.audioFrames().map((f) => f.length)).toEqual([1800]);
    expect(assembly.textMessages()).toEqual([{ type: "Terminate" }]);
    expect(result.rawTranscript).toBe("hello there world");
    expect(interim).toEqual(["hello there", "world"]);
  });
});

describe("Azure streaming", () => {
  it("recognises continuously in the dictation's own locale with the prompt's words, writing chunks as 16-bit PCM", async () => {
    const ipc = speechPage();
    setDictationLanguage("pt-BR");
    const written: number[] = [];
    let handlers: AzureContinuousHandlers | null = null;
    const configs: unknown[] = [];
    setAzureRecognizerFactory((config) => {
      configs.push(config);
      return {
        write: (pcm) => written.push(pcm.length),
        closeStream: () => undefined,
        recognizeOnce: async () => ({ kind: "nomatch" }),
        startContinuous: async (h) => void (handlers = h),
        stopContinuous: async () => handlers?.recognized("tudo bem"),
        close: () => undefined,
      };
    });
    const session = new AzureStreamingSession("az-key ", " westeurope");
    expect(session.supportsStreaming()).toBe(false);
    await session.onRecordingStart(44100);
    handlers!.recognized("olá");
    ipc.emit("audio_chunk", chunk(441));
    const result = await session.finalize({ samples: [], sampleRate: 44100 });
    expect(configs).toEqual([
      { subscriptionKey: "az-key", region: "westeurope", locale: "pt-BR", format: { sampleRate: 44100, bitsPerSample: 16, channels: 1 }, phrases: ["Rarova"] },
    ]);
    expect(written).toEqual([882]);
    expect(result.rawTranscript).toBe("olá tudo bem");
    expect(ipc.listeners.filter((l) => l.event === "audio_chunk")).toHaveLength(1);
    session.cleanup();
    await waitUntil(() => ipc.listeners.length === 0, "unsubscribed");
  });

  it("reports a recognition that cannot start as a session that was not established", async () => {
    speechPage();
    let closed = 0;
    setAzureRecognizerFactory(() => ({
      write: () => undefined,
      closeStream: () => undefined,
      recognizeOnce: async () => ({ kind: "nomatch" }),
      startContinuous: async () => {
        throw new Error("1006 websocket error");
      },
      stopContinuous: async () => undefined,
      close: () => void (closed += 1),
    }));
    const session = new AzureStreamingSession("k", "eastus");
    await session.onRecordingStart(16000);
    expect((await session.finalize({ samples: [], sampleRate: 16000 })).warnings).toEqual(["Azure streaming session was not established"]);
    expect(closed).toBe(1);
  });
});

describe("streaming providers' key tests", () => {
  it("answer from the socket or the HTTP status", async () => {
    const good = await startFakeDeepgram();
    const refused = await startFakeDeepgram({ refuse: 401 });
    const eleven = await startFakeElevenLabs();
    const assembly = await startFakeAssemblyAI();
    speechPage({ endpoints: { deepgramStreaming: good.wsOrigin, elevenlabs: eleven.origin, assemblyai: assembly.origin } });
    expect(await deepgramTestIntegration({ apiKey: "k" })).toBe(true);
    expect(good.sockets[0].path).toBe("/v1/listen?encoding=linear16&sample_rate=16000&model=nova-3");
    expect(good.sockets[0].protocols).toEqual(["token", "k"]);
    window.__QORDA_IPC__!.endpoints!.deepgramStreaming = refused.wsOrigin;
    expect(await deepgramTestIntegration({ apiKey: "k" })).toBe(false);
    expect([await elevenlabsTestIntegration({ apiKey: "good" }), await elevenlabsTestIntegration({ apiKey: "bad" })]).toEqual([true, false]);
    expect([await assemblyaiTestIntegration({ apiKey: "good" }), await assemblyaiTestIntegration({ apiKey: "bad" })]).toEqual([true, false]);
  });
});
