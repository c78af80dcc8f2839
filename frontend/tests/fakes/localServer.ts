// A fake local transcription server with the HTTP interface the page speaks: model status, download jobs
// with progress, devices, deletion and transcription sessions that collect the uploaded floats.
// Knobs let a test make a path fail (status and error code) a number of times, stall, or have a model
// go missing at finalize.
import type { ServerResponse } from "node:http";
import { STALL, startFakeServer, type FakeServer, type RecordedRequest, type Reply } from "./server";

export interface FakeSession {
  id: string;
  body: Record<string, unknown>;
  /** Every uploaded chunk, as floats. */
  chunks: Float32Array[];
  finalized: boolean;
  deleted: boolean;
}

export interface Failure {
  /** Path (without query) and method the failure applies to; method any when absent. */
  path: RegExp;
  method?: string;
  status: number;
  code?: string;
  message?: string;
  /** A raw body instead of the JSON error. */
  body?: string;
  /** How many requests fail; Infinity for all. */
  times: number;
}

export interface FakeLocalServer extends FakeServer {
  mode: string;
  downloaded: Set<string>;
  sessions: FakeSession[];
  failures: Failure[];
  stalls: RegExp[];
  /** Polls a download job answers "running" before it completes. */
  downloadPolls: number;
  /** A download that ends "failed" with this error. */
  downloadError: string | null;
  /** The text a finalize answers for a session. */
  transcript: (session: FakeSession) => string;
  inferenceDevice: string;
  devices: { id: string; name: string }[];
  /** The status's validation text of a size that is not downloaded, as a build that lacks it says. */
  missingText: ((model: string) => string | undefined) | null;
  /** A running job's total in bytes, with the downloaded bytes following its progress (else 1 B a poll of 100). */
  downloadTotal: number | null;
  fail(failure: Omit<Failure, "times"> & { times?: number }): void;
}

function readFloats(body: Buffer): Float32Array {
  const out = new Float32Array(body.length / 4);
  for (let i = 0; i < out.length; i++) out[i] = body.readFloatLE(i * 4);
  return out;
}

export async function startFakeLocalServer(options: { mode?: string; downloaded?: string[] } = {}): Promise<FakeLocalServer> {
  const jobs = new Map<string, { model: string; polls: number }>();
  let nextJob = 1;
  let nextSession = 1;
  const state = {
    mode: options.mode ?? "cpu",
    downloaded: new Set(options.downloaded ?? ["tiny"]),
    sessions: [] as FakeSession[],
    failures: [] as Failure[],
    stalls: [] as RegExp[],
    downloadPolls: 1,
    downloadError: null as string | null,
    transcript: (s: FakeSession) => `heard ${s.chunks.reduce((n, c) => n + c.length, 0)} samples`,
    inferenceDevice: options.mode === "gpu" ? "GPU (fake)" : "CPU (fake)",
    missingText: null as ((model: string) => string | undefined) | null,
    downloadTotal: null as number | null,
    devices: options.mode === "gpu" ? [{ id: "gpu:0", name: "Fake GPU" }, { id: "gpu:1", name: "Fake GPU 2" }] : [{ id: "cpu", name: "Fake CPU" }],
  };

  const route = (r: RecordedRequest, _response: ServerResponse): Reply | Promise<never> => {
    const path = r.url.pathname;
    if (state.stalls.some((s) => s.test(path))) return STALL;
    const failure = state.failures.find((f) => f.times > 0 && f.path.test(path) && (!f.method || f.method === r.method));
    if (failure) {
      failure.times -= 1;
      if (failure.body !== undefined) return { status: failure.status, body: failure.body };
      return { status: failure.status, body: { error: { code: failure.code, message: failure.message ?? `failed ${path}` } } };
    }
    let m: RegExpExecArray | null;
    if (r.method === "GET" && path === "/health") return { body: { status: "ok", mode: state.mode } };
    if (r.method === "GET" && path === "/v1/devices") return { body: { devices: state.devices } };
    if ((m = /^\/v1\/models\/([^/]+)\/status$/.exec(path)) && r.method === "GET") {
      const ok = state.downloaded.has(m[1]);
      const missing = ok ? undefined : state.missingText?.(m[1]);
      return { body: { model: m[1], downloaded: ok, valid: ok, ...(missing ? { validationError: missing } : {}) } };
    }
    if ((m = /^\/v1\/models\/([^/]+)\/download$/.exec(path)) && r.method === "POST") {
      const jobId = `job-${nextJob++}`;
      jobs.set(jobId, { model: m[1], polls: 0 });
      return { body: { jobId, status: "pending", progress: 0, bytesDownloaded: 0, totalBytes: 100 } };
    }
    if ((m = /^\/v1\/models\/([^/]+)\/download\/([^/]+)$/.exec(path)) && r.method === "GET") {
      const job = jobs.get(m[2]);
      if (!job) return { status: 404, body: { error: { code: "job_not_found", message: "no such job" } } };
      job.polls += 1;
      if (job.polls <= state.downloadPolls) {
        const progress = job.polls / (state.downloadPolls + 1);
        const [bytesDownloaded, totalBytes] = state.downloadTotal ? [Math.round(progress * state.downloadTotal), state.downloadTotal] : [job.polls, 100];
        return { body: { jobId: m[2], status: "running", progress, bytesDownloaded, totalBytes } };
      }
      if (state.downloadError) return { body: { jobId: m[2], status: "failed", error: state.downloadError, progress: 0 } };
      state.downloaded.add(job.model);
      return { body: { jobId: m[2], status: "completed", progress: 1, bytesDownloaded: 100, totalBytes: 100 } };
    }
    if ((m = /^\/v1\/models\/([^/]+)$/.exec(path)) && r.method === "DELETE") {
      state.downloaded.delete(m[1]);
      return { body: { deleted: true } };
    }
    if (path === "/v1/transcriptions/sessions" && r.method === "POST") {
      const body = r.json() as Record<string, unknown>;
      const session: FakeSession = { id: `s${nextSession++}`, body, chunks: [], finalized: false, deleted: false };
      state.sessions.push(session);
      return { body: { sessionId: session.id } };
    }
    if ((m = /^\/v1\/transcriptions\/sessions\/([^/]+)(\/chunks|\/finalize)?$/.exec(path))) {
      const session = state.sessions.find((s) => s.id === m![1]);
      if (!session) return { status: 404, body: { error: { code: "session_not_found", message: "no such session" } } };
      if (m[2] === "/chunks" && r.method === "POST") {
        session.chunks.push(readFloats(r.body));
        return { body: { ok: true } };
      }
      if (m[2] === "/finalize" && r.method === "POST") {
        if (!state.downloaded.has(String(session.body.model))) return { status: 404, body: { error: { code: "model_not_downloaded", message: "Model is not downloaded" } } };
        session.finalized = true;
        return { body: { text: state.transcript(session), model: session.body.model, inferenceDevice: state.inferenceDevice, durationMs: 12.4 } };
      }
      if (!m[2] && r.method === "DELETE") {
        session.deleted = true;
        return { body: { ok: true } };
      }
    }
    return { status: 404, body: { error: { code: "not_found", message: `no route ${r.method} ${path}` } } };
  };

  const server = await startFakeServer({ http: route });
  const fake = Object.assign(server, state, {
    fail(failure: Omit<Failure, "times"> & { times?: number }) {
      fake.failures.push({ times: 1, ...failure });
    },
  }) as FakeLocalServer;
  return bindState(fake, state);
}

// The handlers above close over `state`; make the returned object's fields the same storage.
function bindState(fake: FakeLocalServer, state: Record<string, unknown>): FakeLocalServer {
  for (const key of ["mode", "downloaded", "sessions", "failures", "stalls", "downloadPolls", "downloadError", "transcript", "inferenceDevice", "devices", "missingText", "downloadTotal"]) {
    Object.defineProperty(fake, key, {
      get: () => state[key],
      set: (value) => {
        state[key] = value;
      },
      enumerable: true,
    });
  }
  return fake;
}
