// Fakes of the three WebSocket speech-to-text providers (and their HTTP sides: ElevenLabs' token and user,
// AssemblyAI's transcript list, the key tests). Each records what the page sent and answers with a script:
// `transcripts` are the finished segments the fake reports, the last one when the page says the audio ended.
import { startFakeServer, type FakeServer, type FakeServerOptions, type RecordedSocket } from "./server";

export interface StreamingFake extends FakeServer {
  /** The finished segments the fake reports; all but the last while audio arrives, the last at the end. */
  transcripts: string[];
  /** The PCM bytes of each binary audio message of the first socket. */
  audioFrames(): Buffer[];
  /** The parsed text messages of the first socket. */
  textMessages(): Record<string, unknown>[];
}

function withHelpers(server: FakeServer, transcripts: string[]): StreamingFake {
  const first = () => server.sockets[0];
  return Object.assign(server, {
    transcripts,
    audioFrames: () => (first()?.messages ?? []).filter((m) => m.binary).map((m) => m.data),
    textMessages: () => (first()?.messages ?? []).filter((m) => !m.binary).map((m) => m.json() as Record<string, unknown>),
  });
}

export interface StreamingFakeOptions {
  transcripts?: string[];
  /** Refuse every socket with this HTTP status. */
  refuse?: number;
  /** Never report the end of the audio (the page's timer must end the wait). */
  silentAtEnd?: boolean;
}

/** Deepgram: a Results message for each finished segment; at CloseStream the last with speech_final, then a close. */
export async function startFakeDeepgram(options: StreamingFakeOptions = {}): Promise<StreamingFake> {
  const transcripts = options.transcripts ?? ["hello", "world"];
  const results = (c: RecordedSocket, transcript: string, speechFinal: boolean) =>
    c.sendJson({ type: "Results", is_final: true, speech_final: speechFinal, channel: { alternatives: [{ transcript }] } });
  const ws: FakeServerOptions["ws"] = (c) => {
    let audio = 0;
    c.sendJson({ type: "Metadata", request_id: "r1" });
    c.socket.on("message", (data, binary) => {
      if (binary) {
        audio += 1;
        if (audio === 1 && transcripts.length > 1) {
          c.sendJson({ type: "Results", is_final: false, channel: { alternatives: [{ transcript: "hel" }] } });
          for (const t of transcripts.slice(0, -1)) results(c, t, false);
        }
        return;
      }
      if (JSON.parse(String(data)).type === "CloseStream" && !options.silentAtEnd) {
        results(c, transcripts[transcripts.length - 1], true);
        c.socket.close(1000);
      }
    });
  };
  const server = await startFakeServer({ ws, acceptSocket: () => options.refuse ?? true });
  return withHelpers(server, transcripts);
}

/** ElevenLabs: a single-use token over HTTP, then partial and committed transcripts on the socket. */
export async function startFakeElevenLabs(options: StreamingFakeOptions & { tokenStatus?: number } = {}): Promise<StreamingFake> {
  const transcripts = options.transcripts ?? ["hello", "world"];
  const ws: FakeServerOptions["ws"] = (c) => {
    c.sendJson({ message_type: "session_started", session_id: "e1" });
    let pieces = 0;
    c.socket.on("message", (data) => {
      const message = JSON.parse(String(data)) as { commit?: boolean };
      pieces += 1;
      if (pieces === 1) {
        c.sendJson({ message_type: "partial_transcript", text: "hel" });
        for (const t of transcripts.slice(0, -1)) c.sendJson({ message_type: "committed_transcript", text: t });
      }
      if (message.commit && !options.silentAtEnd) c.sendJson({ message_type: "committed_transcript", text: transcripts[transcripts.length - 1] });
    });
  };
  const server = await startFakeServer({
    ws,
    acceptSocket: () => options.refuse ?? true,
    http: (r) => {
      if (r.method === "POST" && r.url.pathname === "/v1/single-use-token/realtime_scribe") {
        if (options.tokenStatus) return { status: options.tokenStatus, body: "invalid key" };
        return { body: { token: "tok/1+x" } };
      }
      if (r.method === "GET" && r.url.pathname === "/v1/user") return r.headers["xi-api-key"] === "good" ? { body: { user_id: "u" } } : { status: 401, body: "no" };
      return { status: 404, body: "no route" };
    },
  });
  return withHelpers(server, transcripts);
}

/** AssemblyAI: Turn messages; at Terminate the last turn ends and the socket closes. */
export async function startFakeAssemblyAI(options: StreamingFakeOptions = {}): Promise<StreamingFake> {
  const transcripts = options.transcripts ?? ["hello", "world"];
  const ws: FakeServerOptions["ws"] = (c) => {
    c.sendJson({ type: "Begin", id: "a1" });
    let audio = 0;
    c.socket.on("message", (data, binary) => {
      if (binary) {
        audio += 1;
        if (audio === 1) {
          transcripts.slice(0, -1).forEach((t, i) => {
            c.sendJson({ type: "Turn", turn_order: i + 1, end_of_turn: false, transcript: t.slice(0, 2) });
            c.sendJson({ type: "Turn", turn_order: i + 1, end_of_turn: true, transcript: t });
          });
          c.sendJson({ type: "Turn", turn_order: transcripts.length, end_of_turn: false, transcript: "wor" });
        }
        return;
      }
      if (JSON.parse(String(data)).type === "Terminate" && !options.silentAtEnd) {
        c.sendJson({ type: "Turn", turn_order: transcripts.length, end_of_turn: true, transcript: transcripts[transcripts.length - 1] });
        c.sendJson({ type: "Termination" });
        c.socket.close(1000);
      }
    });
  };
  const server = await startFakeServer({
    ws,
    acceptSocket: () => options.refuse ?? true,
    http: (r) => (r.url.pathname === "/v2/transcript" ? (r.headers.authorization === "good" ? { status: 404, body: {} } : { status: 401, body: {} }) : { status: 404 }),
  });
  return withHelpers(server, transcripts);
}
