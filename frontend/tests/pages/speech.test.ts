// Speech to text in the browser: the built bundle's local-model warm-up against a fake local server, and the
// streaming sessions of a test entry against fake providers over the browser's own WebSocket.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { rmSync } from "node:fs";
import { resolve } from "node:path";
import { AppPage, startRig, type Rig } from "./harness";
import { buildTestEntry } from "./testEntry";
import { startFakeLocalServer } from "../fakes/localServer";
import { startFakeAssemblyAI, startFakeDeepgram, startFakeElevenLabs } from "../fakes/streamingProviders";
import { startFakeServer, useFakeServers } from "../fakes/server";

useFakeServers();

const logsOf = async (app: AppPage) => (await app.calls("plugin:log|log")).map((c) => (c.args as { message: string }).message);

describe("local model warm-up of the built bundle", () => {
  let rig: Rig;
  beforeAll(async () => {
    rig = await startRig();
  });
  afterAll(async () => {
    await rig?.close();
  });

  it("starts the CPU server, checks the tiny model with validation and logs the time it took", async () => {
    const server = await startFakeLocalServer();
    const app = await AppPage.open(rig, "/dashboard", {
      passHttp: true,
      answers: { local_transcription_ensure_started: { mode: "cpu", running: true, port: server.port, baseUrl: server.origin, pid: 77 } },
    });
    await expect.poll(async () => (await logsOf(app)).some((m) => m.startsWith("[prewarm] local transcription model ready in ")), { timeout: 20_000 }).toBe(true);
    expect((await app.calls("local_transcription_ensure_started")).map((c) => c.args)).toEqual([{ mode: "cpu" }]);
    expect(server.requests.map((r) => `${r.method} ${r.path}`)).toEqual(["GET /v1/models/tiny/status?validate=true"]);
    expect(app.errors).toEqual([]);
  });
});

describe("streaming sessions in the browser", () => {
  let rig: Rig;
  let built: string;
  beforeAll(async () => {
    built = await buildTestEntry(resolve(__dirname, "speech-entry"));
    rig = await startRig(built);
  });
  afterAll(async () => {
    await rig?.close();
    if (built) rmSync(built, { recursive: true, force: true });
  });

  async function open(endpoints: Record<string, string>) {
    const app = await AppPage.open(rig, "/", { endpoints, answers: { user_get_one: null } });
    await expect.poll(() => app.page.title()).toBe("speech sessions ready");
    return app;
  }

  /** Runs one session in the page: start at `rate`, the chunks as "audio_chunk" events, then finalize. */
  function runSession(app: AppPage, kind: string, rate: number, chunks: number[]) {
    return app.page.evaluate(
      async ({ kind, rate, chunks }) => {
        const w = window as unknown as {
          speech: Record<string, new (key: string) => { onRecordingStart(r: number): Promise<void>; finalize(a: unknown): Promise<unknown> }>;
          __QORDA_IPC__: { listeners: { event: string }[]; emit(e: string, p: unknown): void };
          WebSocket: typeof WebSocket;
          __sockets?: WebSocket[];
        };
        // The sockets the session opens, so the run can wait for their state instead of for time.
        if (!w.__sockets) {
          const sockets: WebSocket[] = (w.__sockets = []);
          const Native = w.WebSocket;
          w.WebSocket = class extends Native {
            constructor(url: string | URL, protocols?: string | string[]) {
              super(url, protocols);
              sockets.push(this);
            }
          };
        }
        const until = async (done: () => boolean, what: string) => {
          const deadline = Date.now() + 10_000;
          while (!done()) {
            if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
            await new Promise((r) => setTimeout(r, 10));
          }
        };
        const opened = w.__sockets.length;
        const session = new w.speech[kind]("KEY");
        await session.onRecordingStart(rate);
        await until(() => w.__QORDA_IPC__.listeners.some((l) => l.event === "audio_chunk"), "the subscription");
        // Audio sent before the socket opens is queued (Deepgram) or dropped (the others): it is sent once
        // the socket is open, or refused.
        await until(() => w.__sockets!.length > opened && w.__sockets!.at(-1)!.readyState !== WebSocket.CONNECTING, "the socket");
        const socket = w.__sockets.at(-1)!;
        for (const n of chunks) w.__QORDA_IPC__.emit("audio_chunk", { samples: new Array(n).fill(0.25) });
        await until(() => socket.bufferedAmount === 0, "the audio to leave");
        return session.finalize({ samples: [], sampleRate: rate });
      },
      { kind, rate, chunks },
    );
  }

  it("Deepgram, ElevenLabs and AssemblyAI transcribe over real sockets", async () => {
    const deepgram = await startFakeDeepgram();
    const eleven = await startFakeElevenLabs();
    const assembly = await startFakeAssemblyAI();
    const app = await open({
      deepgramStreaming: deepgram.wsOrigin,
      elevenlabs: eleven.origin,
      elevenlabsStreaming: eleven.wsOrigin,
      assemblyaiStreaming: assembly.wsOrigin,
    });

    expect(await runSession(app, "DeepgramStreamingSession", 48000, [5000, 100])).toMatchObject({ rawTranscript: "hello world", warnings: [] });
    expect(deepgram.sockets[0].protocols).toEqual(["token", "KEY"]);
    expect(deepgram.audioFrames().map((f) => f.length)).toEqual([9600, 1920]);
    expect(deepgram.textMessages()).toEqual([{ type: "CloseStream" }]);

    expect(await runSession(app, "ElevenLabsStreamingSession", 16000, [1000, 100])).toMatchObject({ rawTranscript: "hello world", warnings: [] });
    expect(eleven.requestsTo("/v1/single-use-token/realtime_scribe", "POST")[0].headers["xi-api-key"]).toBe("KEY");
    expect((eleven.textMessages() as { commit: boolean }[]).map((m) => m.commit)).toEqual([false, true]);

    expect(await runSession(app, "AssemblyAIStreamingSession", 16000, [1600])).toMatchObject({ rawTranscript: "hello world", warnings: [] });
    expect(assembly.sockets[0].path).toBe("/v3/ws?sample_rate=16000&token=KEY");
    expect(assembly.textMessages()).toEqual([{ type: "Terminate" }]);
    expect(app.errors).toEqual([]);
  });

  it("a refused socket ends the recording with the warning and no text", async () => {
    const deepgram = await startFakeDeepgram({ refuse: 403 });
    const app = await open({ deepgramStreaming: deepgram.wsOrigin });
    expect(await runSession(app, "DeepgramStreamingSession", 16000, [320])).toEqual({
      rawTranscript: null,
      metadata: { inferenceDevice: "API • Deepgram (Streaming)", transcriptionMode: "api" },
      warnings: ["Deepgram streaming session was not established"],
    });
  });

  it("a batch upload to a self-hosted server goes through the shell's HTTP plugin with a multipart form", async () => {
    const speaches = await startFakeServer({ http: () => ({ body: { text: "from speaches" } }) });
    const app = await AppPage.open(rig, "/", { passHttp: true });
    await expect.poll(() => app.page.title()).toBe("speech sessions ready");
    const result = await app.page.evaluate(async (baseUrl) => {
      const w = window as unknown as { speech: { arrangeState(f: (s: any) => void): void; BatchTranscriptionSession: new () => { finalize(a: unknown): Promise<unknown> } } };
      w.speech.arrangeState((s) => {
        s.apiKeyById.k = { id: "k", provider: "speaches", keyFull: null, baseUrl, transcriptionModel: null };
        s.settings.aiTranscription.mode = "api";
        s.settings.aiTranscription.selectedApiKeyId = "k";
        s.dictationLanguageOverride = "en";
      });
      return new w.speech.BatchTranscriptionSession().finalize({ samples: new Array(1600).fill(0.1), sampleRate: 16000 });
    }, speaches.origin);
    expect(result).toMatchObject({ rawTranscript: "from speaches", metadata: { inferenceDevice: "API • Speaches" } });
    expect(speaches.requests[0].text()).toMatch(/name="file"; filename="audio.wav"\r\nContent-Type: audio\/wav/);
  });

  it("a provider library whose code cannot be fetched ends the recording with the browser's text as its warning", async () => {
    const service = await startFakeServer({ http: () => ({ body: { text: "never asked" } }) });
    const app = await open({ openai: service.origin, gemini: service.origin });
    // The page has started; what it fetches from here on are the libraries loaded on first use.
    await app.page.route(`${rig.origin}/assets/**`, (route) => route.abort());
    const results = await app.page.evaluate(async () => {
      const w = window as unknown as {
        speech: {
          arrangeState(f: (s: any) => void): void;
          BatchTranscriptionSession: new () => { finalize(a: unknown): Promise<{ warnings: string[] }> };
          AzureStreamingSession: new (key: string, region: string) => { onRecordingStart(r: number): Promise<void>; finalize(): Promise<{ warnings: string[] }> };
        };
      };
      const out: Record<string, string[]> = {};
      for (const provider of ["openai", "gemini", "azure"]) {
        w.speech.arrangeState((s) => {
          s.apiKeyById.k = { id: "k", provider, keyFull: "KEY", baseUrl: null, transcriptionModel: null, azureRegion: "eastus" };
          s.settings.aiTranscription.mode = "api";
          s.settings.aiTranscription.selectedApiKeyId = "k";
          s.dictationLanguageOverride = "en";
        });
        out[provider] = (await new w.speech.BatchTranscriptionSession().finalize({ samples: new Array(1600).fill(0.1), sampleRate: 16000 })).warnings;
      }
      const streaming = new w.speech.AzureStreamingSession("KEY", "eastus");
      await streaming.onRecordingStart(16000);
      out["azure streaming"] = (await streaming.finalize()).warnings;
      return out;
    });
    const unfetched = "Failed to fetch dynamically imported module";
    expect(results).toEqual({
      openai: [expect.stringMatching(new RegExp(`^Transcription failed: .*${unfetched}`))],
      gemini: [expect.stringMatching(new RegExp(`^Transcription failed: .*${unfetched}`))],
      azure: [expect.stringMatching(new RegExp(`^Transcription failed: .*Azure API request failed: ${unfetched}`))],
      "azure streaming": ["Azure streaming session was not established"],
    });
    expect(service.requests).toEqual([]);
    const logged = (await app.calls("plugin:log|log")).map((c) => (c.args as { message: string }).message);
    expect(logged.some((m) => m.startsWith("[Azure] Failed to start streaming:") && m.includes(unfetched)), logged.join("\n")).toBe(true);
  });
});
