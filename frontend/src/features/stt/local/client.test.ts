import { afterEach, describe, expect, it, vi } from "vitest";
import { LocalTranscriptionClient, SidecarRequestError } from "./client";
import { LocalTranscriptionManager } from "./manager";
import { fails, type FakeIpc } from "../../../test/fakeIpc";
import { freshWindow, logMessages } from "../../../test/harness";
import { startFakeLocalServer, type FakeLocalServer } from "../../../../tests/fakes/localServer";
import { useFakeServers, waitUntil } from "../../../../tests/fakes/server";

useFakeServers();
afterEach(() => {
  vi.useRealTimers();
});

/** A page whose back end starts the given fake servers by mode. */
function pageWith(servers: { cpu?: FakeLocalServer; gpu?: FakeLocalServer | string }): FakeIpc {
  const { ipc } = freshWindow({
    passHttp: true,
    answers: {
      local_transcription_stop: null,
      local_transcription_ensure_started: ({ mode }: { mode: "cpu" | "gpu" }) => {
        const server = servers[mode];
        if (typeof server === "string" || !server) return fails(server ?? `no ${mode} server`);
        return { mode, running: true, port: server.port, baseUrl: server.origin, pid: 4242 };
      },
    },
  });
  return ipc;
}

const samples = (n: number, value = 0.25) => new Float32Array(n).fill(value);

describe("local transcription client", () => {
  it("declares 16 kHz for a 48 kHz capture and uploads means of groups of 3; other rates go unchanged", async () => {
    const server = await startFakeLocalServer();
    pageWith({ cpu: server });
    const client = new LocalTranscriptionClient("cpu");

    const session = await client.createStreamingSession({ model: "tiny", sampleRate: 48000, language: "en", initialPrompt: "Rarova" });
    session.writeAudioChunk(samples(4800));
    session.writeAudioChunk(samples(3001));
    session.writeAudioChunk([]);
    const result = await session.finalize();
    expect(server.sessions[0].body).toEqual({ model: "tiny", sampleRate: 16000, language: "en", initialPrompt: "Rarova" });
    expect(server.sessions[0].chunks.map((c) => c.length)).toEqual([1600, 1000]);
    expect(server.sessions[0].chunks[0][0]).toBeCloseTo(0.25);
    expect(result).toEqual({ text: "heard 2600 samples", model: "tiny", inferenceDevice: "CPU (fake)", durationMs: 12.4, mode: "cpu" });
    // Released once after finalize; a second finalize answers the same outcome.
    await expect(session.finalize()).resolves.toEqual(result);
    await waitUntil(() => server.sessions[0].deleted, "release");

    const plain = await client.createStreamingSession({ model: "tiny", sampleRate: 44100 });
    plain.writeAudioChunk(samples(441));
    await plain.finalize();
    expect(server.sessions[1].body).toEqual({ model: "tiny", sampleRate: 44100 });
    expect(server.sessions[1].chunks.map((c) => c.length)).toEqual([441]);
    // The model was checked once: a ready model costs one session request per recording.
    expect(server.requestsTo("/v1/models/tiny/status")).toHaveLength(1);
  });

  it("sends the pieces written while an upload waits in one later upload, in order, never above 16,000 samples", async () => {
    const server = await startFakeLocalServer();
    const ipc = pageWith({ cpu: server });
    const client = new LocalTranscriptionClient("cpu");
    const session = await client.createStreamingSession({ model: "tiny", sampleRate: 16000 });
    session.writeAudioChunk(samples(100, 0.1));
    session.writeAudioChunk(samples(200, 0.2));
    session.writeAudioChunk(samples(300, 0.3));
    session.writeAudioChunk(samples(400, 0.4));
    session.writeAudioChunk(samples(16000, 0.5));
    session.writeAudioChunk(samples(10, 0.6));
    // The finalize request leaves once every upload is answered, and says so before its answer, once its
    // send is in the shell's hands: what the stop starts then must not queue ahead of the request's own steps.
    const sent: Array<[number, boolean, boolean]> = [];
    let answered = false;
    const finalizeSendAsked = () => {
      const made = ipc.calls.findIndex((c) => c.command === "plugin:http|fetch" && JSON.stringify(c.args).includes("/finalize"));
      return made >= 0 && ipc.calls.slice(made + 1).some((c) => c.command === "plugin:http|fetch_send");
    };
    const finalized = session
      .finalize(() => sent.push([server.sessions[0].chunks.length, answered, finalizeSendAsked()]))
      .then(() => (answered = true));
    await finalized;
    expect(sent).toEqual([[4, false, true]]);
    const chunks = server.sessions[0].chunks;
    expect(chunks.map((c) => c.length)).toEqual([100, 900, 16000, 10]);
    const values = (c: Float32Array) => [...new Set(Array.from(c, (v) => Math.round(v * 10) / 10))];
    expect(chunks.map(values)).toEqual([[0.1], [0.2, 0.3, 0.4], [0.5], [0.6]]);
    expect(Array.from(chunks[1].subarray(199, 201), (v) => Math.round(v * 10) / 10)).toEqual([0.2, 0.3]);
  });

  it("feeds a transcription in slices of 16,000 samples and downloads a model that went missing, once", async () => {
    const server = await startFakeLocalServer();
    pageWith({ cpu: server });
    const client = new LocalTranscriptionClient("cpu");
    await client.prewarm("tiny");
    server.downloaded.delete("tiny");
    const result = await client.transcribe({ model: "tiny", samples: samples(40000), sampleRate: 16000 });
    expect(result.text).toBe("heard 40000 samples");
    expect(server.requestsTo("/v1/models/tiny/download", "POST")).toHaveLength(1);
    expect(server.requestsTo("/v1/transcriptions/sessions", "POST")).toHaveLength(2);
    expect(server.sessions[1].chunks.map((c) => c.length)).toEqual([16000, 16000, 8000]);
    // The session that met the missing model is released as well.
    await waitUntil(() => server.sessions.every((s) => s.deleted), "both sessions released");
  });

  it("downloads an undownloaded model once for two transcriptions at the same time, reporting progress", async () => {
    const server = await startFakeLocalServer({ downloaded: [] });
    server.downloadPolls = 2;
    pageWith({ cpu: server });
    const client = new LocalTranscriptionClient("cpu");
    const both = await Promise.all([
      client.transcribe({ model: "base", samples: samples(100), sampleRate: 16000 }),
      client.transcribe({ model: "base", samples: samples(200), sampleRate: 16000 }),
    ]);
    expect(both.map((r) => r.text)).toEqual(["heard 100 samples", "heard 200 samples"]);
    expect(server.requestsTo("/v1/models/base/download", "POST")).toHaveLength(1);

    const progress: string[] = [];
    const status = await client.downloadModel("small", (job) => progress.push(job.status));
    expect(progress).toEqual(["pending", "running", "running", "completed"]);
    expect(status).toMatchObject({ downloaded: true, valid: true });
  });

  it("fails a model that is still not valid after its download with the server's validation text", async () => {
    const server = await startFakeLocalServer({ downloaded: [] });
    server.downloadError = "disk full";
    pageWith({ gpu: server });
    const client = new LocalTranscriptionClient("gpu");
    await expect(client.prewarm("tiny")).rejects.toThrow("disk full");
    server.downloadError = null;
    server.fail({ path: /\/status$/, status: 200, body: '{"downloaded":true,"valid":false}', times: 0 });
    // The failed readiness is forgotten: the next call tries again and succeeds.
    await expect(client.prewarm("tiny")).resolves.toBeUndefined();
  });

  // 5,400 polls of pure CPU work: a busy machine can take well over the usual time-out.
  it("gives up a download still running after 45 minutes", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
    // A scripted HTTP plugin answering at once, so the clock can run through 5,400 polls in one go.
    const urls = new Map<number, string>();
    const unread = new Set<number>();
    let rid = 1;
    const { ipc } = freshWindow({
      answers: {
        local_transcription_ensure_started: { mode: "gpu", running: true, port: 9, baseUrl: "http://127.0.0.1:9", pid: 1 },
        "plugin:http|fetch": ({ clientConfig }: { clientConfig: { url: string } }) => (urls.set(rid, clientConfig.url), rid++),
        "plugin:http|fetch_send": ({ rid: id }: { rid: number }) => (unread.add(id), { status: 200, statusText: "OK", url: urls.get(id), headers: [], rid: id }),
        "plugin:http|fetch_read_body": ({ rid: id }: { rid: number }) => {
          if (!unread.delete(id)) return [1];
          return [...new TextEncoder().encode(JSON.stringify({ jobId: "j1", status: "running", progress: 0.5 })), 0];
        },
      },
    });
    const client = new LocalTranscriptionClient("gpu");
    const download = client.downloadModel("base").catch((e: unknown) => e);
    await vi.advanceTimersByTimeAsync(2_700_500);
    expect(await download).toMatchObject({ message: "Model download timed out for 'base' (GPU)" });
    const polls = ipc.callsOf("plugin:http|fetch").map((c) => (c.args as { clientConfig: { url: string } }).clientConfig.url);
    expect(polls[0]).toBe("http://127.0.0.1:9/v1/models/base/download");
    expect(polls.length).toBe(1 + 2_700_000 / 500);
    expect(polls.at(-1)).toBe("http://127.0.0.1:9/v1/models/base/download/j1");
  }, 60_000);

  it("retries a 503 once after 250 ms and a 400 not at all, with the server's error", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
    const server = await startFakeLocalServer();
    const ipc = pageWith({ cpu: server });
    const client = new LocalTranscriptionClient("cpu");

    server.fail({ path: /\/status$/, status: 503, message: "busy" });
    const status = client.getModelStatus("tiny");
    const firstFailure =
      "[local-sidecar:cpu] request failed for /v1/models/tiny/status?validate=true (attempt 1/2, transport=false, retriable=true): busy";
    await waitUntil(() => logMessages(ipc).includes(firstFailure), "first attempt");
    await vi.advanceTimersByTimeAsync(249);
    expect(server.requests).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    await waitUntil(() => server.requests.length === 2, "second attempt");
    await expect(status).resolves.toMatchObject({ downloaded: true });
    expect(server.requests[1].at - server.requests[0].at).toBe(250);

    server.fail({ path: /\/status$/, status: 400, code: "bad_model", message: "Unknown model" });
    const refused = await client.getModelStatus("tiny").catch((e: unknown) => e);
    expect(refused).toBeInstanceOf(SidecarRequestError);
    expect(refused).toMatchObject({ message: "Unknown model", status: 400, code: "bad_model" });
    expect(server.requests).toHaveLength(3);

    server.fail({ path: /\/status$/, status: 500, body: "  plain failure \n", times: 2 });
    const plain = client.getModelStatus("tiny").catch((e: unknown) => e);
    await waitUntil(() => server.requests.length === 4 && logMessages(ipc).some((m) => m.endsWith("plain failure")), "third failure");
    await vi.advanceTimersByTimeAsync(250);
    expect(await plain).toMatchObject({ message: "plain failure", status: 500 });
    expect(server.requests).toHaveLength(5);
  });

  it("aborts a request that loses its 120 s race and starts the server anew for the next attempt", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
    const server = await startFakeLocalServer();
    const ipc = pageWith({ cpu: server });
    const client = new LocalTranscriptionClient("cpu");
    server.stalls.push(/^\/v1\/devices$/);
    const devices = client.listDevices().catch((e: unknown) => e);
    await waitUntil(() => server.requests.length === 1, "the stalled request");
    await vi.advanceTimersByTimeAsync(120_000);
    const error = (await devices) as SidecarRequestError;
    expect(error.message).toBe(`Request timed out: ${server.origin}/v1/devices`);
    expect(error.status).toBeUndefined();
    expect(ipc.callsOf("plugin:http|fetch_cancel")).toHaveLength(1);
    expect(ipc.callsOf("local_transcription_stop").map((c) => c.args)).toEqual([{ mode: "cpu" }]);
    server.stalls.length = 0;
    await expect(client.listDevices()).resolves.toEqual([{ id: "cpu", name: "Fake CPU", mode: "cpu" }]);
    expect(ipc.callsOf("local_transcription_ensure_started")).toHaveLength(2);
  });

  it("fails finalize when a chunk upload failed, and stops uploading after it", async () => {
    const server = await startFakeLocalServer();
    const ipc = pageWith({ cpu: server });
    const client = new LocalTranscriptionClient("cpu");
    const session = await client.createStreamingSession({ model: "tiny", sampleRate: 16000 });
    server.fail({ path: /\/chunks$/, status: 500, message: "chunk rejected" });
    session.writeAudioChunk(samples(10));
    session.writeAudioChunk(samples(10));
    const sent = vi.fn();
    await expect(session.finalize(sent)).rejects.toThrow("chunk rejected");
    expect(sent).not.toHaveBeenCalled();
    expect(server.requestsTo(`/v1/transcriptions/sessions/${session.sessionId}/chunks`)).toHaveLength(1);
    expect(server.requestsTo(`/v1/transcriptions/sessions/${session.sessionId}/finalize`)).toHaveLength(0);
    expect(logMessages(ipc)).toContain("[local-sidecar:cpu] finalize aborting due to queued chunk error: chunk rejected");
    await waitUntil(() => server.sessions[0].deleted, "release");
  });

  it("refuses a start that reports no running server", async () => {
    const { ipc } = freshWindow({ answers: { local_transcription_ensure_started: { mode: "cpu", running: false } } });
    const client = new LocalTranscriptionClient("cpu");
    await expect(client.ensureStarted()).rejects.toThrow("local-sidecar:cpu did not report a running helper");
    expect(logMessages(ipc)).toContain("[local-sidecar:cpu] Failed to start: local-sidecar:cpu did not report a running helper");
    await expect(client.ensureStarted()).rejects.toThrow();
    expect(ipc.callsOf("local_transcription_ensure_started")).toHaveLength(2);
  });
});

describe("local transcription manager", () => {
  it("sends the indexed GPU device to the GPU build", async () => {
    const cpu = await startFakeLocalServer();
    const gpu = await startFakeLocalServer({ mode: "gpu" });
    pageWith({ cpu, gpu });
    const manager = new LocalTranscriptionManager();
    await manager.transcribe({ model: "tiny", samples: samples(10), sampleRate: 16000, preferGpu: true, deviceId: "gpu:1" });
    expect(gpu.sessions[0].body).toMatchObject({ deviceId: "gpu:1" });
    expect((await manager.listAvailableDevices()).map((d) => `${d.mode} ${d.id}`)).toEqual(["cpu cpu", "gpu gpu:0", "gpu gpu:1"]);
    // A CPU device id is not the GPU build's.
    await manager.transcribe({ model: "tiny", samples: samples(10), sampleRate: 16000, preferGpu: true, deviceId: "cpu:0" });
    expect(gpu.sessions[1].body.deviceId).toBeUndefined();
  });

  it("falls back to the CPU build for good when the GPU build does not start, sending no device", async () => {
    const cpu = await startFakeLocalServer();
    const ipc = pageWith({ cpu, gpu: "core-transcription-gpu exited before it reported its port" });
    const manager = new LocalTranscriptionManager();
    const result = await manager.transcribe({ model: "tiny", samples: samples(10), sampleRate: 16000, preferGpu: true, deviceId: "gpu:1" });
    expect(result.mode).toBe("cpu");
    expect(cpu.sessions[0].body).toEqual({ model: "tiny", sampleRate: 16000 });
    expect(logMessages(ipc)).toContain(
      "[local-sidecar:gpu] unavailable, falling back to CPU (core-transcription-gpu exited before it reported its port)",
    );
    await manager.prewarm({ preferGpu: true, model: "tiny" });
    expect(ipc.callsOf("local_transcription_ensure_started").filter((c) => (c.args as { mode: string }).mode === "gpu")).toHaveLength(1);
  });

  it("repeats a transcription on the CPU build when the GPU build stops answering", async () => {
    const cpu = await startFakeLocalServer();
    const gpu = await startFakeLocalServer({ mode: "gpu" });
    pageWith({ cpu, gpu });
    const manager = new LocalTranscriptionManager();
    gpu.fail({ path: /\/finalize$/, status: 500, message: "Sidecar request failed (500)", times: 2 });
    const result = await manager.transcribe({ model: "tiny", samples: samples(10), sampleRate: 16000, preferGpu: true, deviceId: "gpu:0" });
    expect(result.mode).toBe("cpu");
    expect(cpu.sessions[0].body.deviceId).toBeUndefined();
    expect(manager.gpuUnavailable).toBe(true);

    // A GPU failure that is the request's own (a 4xx with its own text) is not a reason to fall back.
    const other = new LocalTranscriptionManager();
    gpu.fail({ path: /\/sessions$/, status: 422, message: "Unsupported language" });
    await expect(other.createStreamingSession({ model: "tiny", sampleRate: 16000, preferGpu: true, language: "xx" })).rejects.toThrow(
      "Unsupported language",
    );
    expect(other.gpuUnavailable).toBe(false);
  });
});
