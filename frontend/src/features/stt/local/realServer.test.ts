// The page's local transcription path against our real server (build/core-transcription-cpu): the fake
// bridge starts the executable under its launch contract and passes the HTTP plugin through.
import { afterAll, describe, expect, it } from "vitest";
import { spawn, type ChildProcess } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { transcribeAudioBatch } from "../batch";
import { LocalStreamingTranscriptionSession } from "../localSession";
import { freshWindow } from "../../../test/harness";
import { setDictationLanguage } from "../testSupport";

const SERVER = process.env.QORDA_TRANSCRIPTION_SERVER ?? resolve(__dirname, "../../../../../build/core-transcription-cpu");
const RECORDING = "/usr/share/pocketsphinx/test/data/goforward.raw";
const ready = existsSync(SERVER) && existsSync(RECORDING);

const children: ChildProcess[] = [];
const folders: string[] = [];

afterAll(() => {
  for (const child of children) if (child.pid && child.exitCode === null) process.kill(-child.pid, "SIGKILL");
  for (const folder of folders) rmSync(folder, { recursive: true, force: true });
});

/** Starts the server as the back end does and answers what `local_transcription_ensure_started` answers. */
function startServer(): Promise<{ mode: string; running: boolean; port: number; baseUrl: string; pid: number }> {
  const models = mkdtempSync(join(tmpdir(), "qorda-models-"));
  folders.push(models);
  const child = spawn(SERVER, [], {
    detached: true,
    stdio: ["ignore", "pipe", "inherit"],
    env: { ...process.env, CORE_TRANSCRIPTION_HOST: "127.0.0.1", CORE_TRANSCRIPTION_PORT: "0", CORE_TRANSCRIPTION_MODELS_DIR: models },
  });
  children.push(child);
  return new Promise((resolveStart, reject) => {
    const deadline = setTimeout(() => reject(new Error("the server announced no port within 20 s")), 20_000);
    let seen = "";
    child.stdout!.on("data", (data: Buffer) => {
      seen += data.toString();
      const match = /CORE_TRANSCRIPTION_BOUND_PORT=(\d+)/.exec(seen);
      if (!match) return;
      clearTimeout(deadline);
      const port = Number(match[1]);
      resolveStart({ mode: "cpu", running: true, port, baseUrl: `http://127.0.0.1:${port}`, pid: child.pid! });
    });
    child.once("exit", (code) => reject(new Error(`the server exited with ${code} before it announced its port`)));
  });
}

function goForward(): Float32Array {
  const raw = readFileSync(RECORDING);
  return Float32Array.from({ length: raw.length / 2 }, (_, i) => raw.readInt16LE(i * 2) / 32768);
}

function pageStartingTheServer() {
  let runtime: Promise<Awaited<ReturnType<typeof startServer>>> | null = null;
  const { ipc } = freshWindow({
    passHttp: true,
    answers: {
      local_transcription_ensure_started: () => (runtime ??= startServer()),
      local_transcription_stop: null,
    },
  });
  setDictationLanguage("en");
  return ipc;
}

describe.skipIf(!ready)("the real local transcription server", () => {
  it(
    "transcribes a 48 kHz recording streamed while the user speaks",
    async () => {
      const ipc = pageStartingTheServer();
      const recording = goForward();
      const at48k = new Float32Array(recording.length * 3).map((_, i) => recording[Math.floor(i / 3)]);
      const session = new LocalStreamingTranscriptionSession();
      await session.onRecordingStart(48000);
      for (let at = 0; at < at48k.length; at += 4800) ipc.emit("audio_chunk", { samples: Array.from(at48k.subarray(at, at + 4800)) });
      const result = await session.finalize({ samples: at48k, sampleRate: 48000 });
      expect(result.warnings).toEqual([]);
      expect(result.rawTranscript).toContain("forward");
      expect(result.metadata).toMatchObject({ modelSize: "tiny", transcriptionMode: "local", transcriptionPrompt: "Rarova" });
      setDictationLanguage(null);
    },
    120_000,
  );

  it(
    "downloads the tiny model and transcribes \"go forward ten meters\" through the batch path",
    async () => {
      pageStartingTheServer();
      const result = await transcribeAudioBatch({ samples: goForward(), sampleRate: 16000 });
      expect(result.rawTranscript).toContain("forward");
      expect(result.metadata).toMatchObject({ modelSize: "tiny", transcriptionMode: "local" });
      setDictationLanguage(null);
    },
    120_000,
  );
});
