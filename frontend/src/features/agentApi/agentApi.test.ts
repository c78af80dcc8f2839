// The agent API as an outside agent sees it: each request event answered once with its status and body,
// against a small stand-in of the stored keys that behaves like the back end's commands.
import { describe, expect, it } from "vitest";
import { getState } from "../../state/store";
import { fails } from "../../test/fakeIpc";
import { freshWindow, logMessages } from "../../test/harness";
import { handleAgentApiRequest, type AgentApiRequestPayload } from "./agentApi";

type StoredKey = Record<string, unknown> & { id: string };

function keyStore(initial: StoredKey[] = []) {
  const rows: StoredKey[] = initial.map((k) => ({ createdAt: 1_700_000_000_000, ...k }));
  const view = (k: StoredKey) => {
    const { key, ...rest } = k;
    return { ...rest, keySuffix: typeof key === "string" ? key.slice(-4) : null };
  };
  return {
    rows,
    answers: {
      api_key_list: () => rows.map(view),
      api_key_create: ({ apiKey }: { apiKey: StoredKey }) => {
        const row = { ...apiKey, createdAt: 1_800_000_000_000 + rows.length };
        rows.push(row);
        return view(row);
      },
      api_key_update: ({ request }: { request: StoredKey }) => {
        const row = rows.find((k) => k.id === request.id);
        if (!row) return fails("API key not found after update");
        for (const [field, value] of Object.entries(request)) if (value !== null) row[field] = value;
        return view(row);
      },
    },
  };
}

function setUp(initial: StoredKey[] = [], extra: Record<string, unknown> = {}) {
  const store = keyStore(initial);
  const { ipc } = freshWindow({
    answers: {
      ...store.answers,
      user_preferences_get: null,
      user_preferences_set: (a: { preferences: unknown }) => a.preferences,
      agent_api_respond: null,
      ...extra,
    },
  });
  let next = 0;
  const request = async (method: string, path: string, body?: unknown) => {
    const id = `req${next++}`;
    const payload: AgentApiRequestPayload = { id, method, path, body: body === undefined ? null : typeof body === "string" ? body : JSON.stringify(body) };
    await handleAgentApiRequest(payload);
    const answers = ipc.callsOf("agent_api_respond").map((c) => c.args as { id: string; status: number; body: string });
    const answer = answers.filter((a) => a.id === id);
    expect(answer).toHaveLength(1);
    return { status: answer[0].status, body: JSON.parse(answer[0].body), text: answer[0].body };
  };
  return { ipc, store, request };
}

const FRESH_STATE =
  '{"transcription":{"mode":"local","apiKeyId":null,"device":"cpu","modelSize":"tiny"},"postProcessing":{"mode":"none","apiKeyId":null},"apiKeys":[]}';

describe("routes", () => {
  it("a fresh GET /v1/state answers the settings, loading the keys first; any other route is 404", async () => {
    const { ipc, request } = setUp();
    const state = await request("GET", "/v1/state", "");
    expect(state.status).toBe(200);
    expect(state.text).toBe(FRESH_STATE);
    expect(ipc.callsOf("api_key_list")).toHaveLength(1);
    expect(await request("POST", "/v1/state")).toMatchObject({ status: 404, text: '{"error":"no route POST /v1/state"}' });
    expect((await request("GET", "/v1/state?x=1")).body).toEqual({ error: "no route GET /v1/state?x=1" });
    expect((await request("PATCH", "/v1/api-keys/")).body).toEqual({ error: "no route PATCH /v1/api-keys/" });
    expect(ipc.callsOf("api_key_list")).toHaveLength(1);
    expect(logMessages(ipc)).toContain("[agent-api] POST /v1/state -> 404");
  });

  it.each([
    ["[1,2]", "body must be a JSON object"],
    ["not json", "body must be a JSON object"],
    ["null", "body must be a JSON object"],
    ['{"provider":"groq","name":"n","key":""}', "key is required"],
    ['{"provider":"nope","name":"n","key":"k"}', "provider must be one of groq, openai, aldea, assemblyai, elevenlabs, deepgram, openrouter, ollama, openai-compatible, azure, deepseek, gemini, claude, claude-oauth, speaches"],
    ['{"provider":"groq","key":"k"}', "name is required"],
    ['{"provider":"groq","name":"n","key":"k","baseUrl":5}', "baseUrl must be a string"],
    ['{"provider":"groq","name":"n","key":"k","transcriptionModel":7}', "transcriptionModel must be a string"],
    ['{"provider":"groq","name":"n","key":"k","postProcessingModel":[]}', "postProcessingModel must be a string"],
  ])("POST /v1/api-keys with %s answers 400 %j and stores no key", async (body, message) => {
    const { store, request } = setUp();
    expect(await request("POST", "/v1/api-keys", body)).toEqual({ status: 400, body: { error: message }, text: JSON.stringify({ error: message }) });
    expect(store.rows).toEqual([]);
  });
});

describe("API keys", () => {
  it("POST creates the key and sets its model, answering 201 without the key text; PATCH changes it by its decoded id", async () => {
    const { store, request } = setUp([{ id: "a/b", name: "old", provider: "openai", key: "sk-old-1111" }]);
    const created = await request("POST", "/v1/api-keys", { provider: "groq", name: "Groq", key: "gsk-secret-9876", transcriptionModel: "whisper-large-v3-turbo" });
    expect(created.status).toBe(201);
    expect(created.text).not.toContain("gsk-secret");
    const id = store.rows[1].id;
    expect(id).toMatch(/^\d+-[0-9a-z]{8}$/);
    expect(created.body.apiKeys).toEqual([
      { id, name: "Groq", provider: "groq", keySuffix: "9876", transcriptionModel: "whisper-large-v3-turbo", postProcessingModel: null, baseUrl: null },
      { id: "a/b", name: "old", provider: "openai", keySuffix: "1111", transcriptionModel: null, postProcessingModel: null, baseUrl: null },
    ]);
    expect(store.rows[1]).toMatchObject({ key: "gsk-secret-9876", transcriptionModel: "whisper-large-v3-turbo" });

    const patched = await request("PATCH", "/v1/api-keys/a%2Fb", { name: "renamed", postProcessingModel: "gpt-4o" });
    expect(patched.status).toBe(200);
    expect(patched.body.apiKeys[1]).toMatchObject({ id: "a/b", name: "renamed", postProcessingModel: "gpt-4o", keySuffix: "1111" });
    expect(await request("PATCH", "/v1/api-keys/zzz", { name: "x" })).toMatchObject({ status: 404, body: { error: "no API key zzz" } });
  });

  it("a failing create answers 500 with the back end's message and shows it", async () => {
    const { request } = setUp([], { api_key_create: fails("database is locked") });
    expect(await request("POST", "/v1/api-keys", { provider: "groq", name: "n", key: "k" })).toMatchObject({ status: 500, body: { error: "database is locked" } });
    expect(getState().snackbarMessage).toBe("database is locked");
  });
});

describe("settings", () => {
  it("PUT /v1/transcription stores GPU-1 as gpu:1 and large-v3 as large, with GPU enumeration on", async () => {
    const { ipc, request } = setUp();
    const answer = await request("PUT", "/v1/transcription", { mode: "local", device: "GPU-1", modelSize: "large-v3" });
    expect(answer).toMatchObject({ status: 200, body: { transcription: { mode: "local", apiKeyId: null, device: "gpu:1", modelSize: "large" } } });
    const saved = (ipc.callsOf("user_preferences_set").at(-1)!.args as { preferences: Record<string, unknown> }).preferences;
    expect(saved).toMatchObject({ transcriptionMode: "local", transcriptionDevice: "gpu:1", transcriptionModelSize: "large", gpuEnumerationEnabled: true });
  });

  it("mode api needs an existing key; a refusal changes nothing, a success selects the key", async () => {
    const { ipc, request } = setUp([{ id: "k1", name: "n", provider: "groq", key: "k" }]);
    expect(await request("PUT", "/v1/transcription", { mode: "api" })).toMatchObject({ status: 400, body: { error: "apiKeyId is required for mode api" } });
    expect(await request("PUT", "/v1/transcription", { mode: "api", apiKeyId: "k9" })).toMatchObject({ status: 404, body: { error: "no API key k9" } });
    expect(await request("PUT", "/v1/transcription", { mode: "remote" })).toMatchObject({ status: 400, body: { error: "mode must be one of local, api, cloud" } });
    expect(await request("PUT", "/v1/post-processing", {})).toMatchObject({ status: 400, body: { error: "mode is required" } });
    expect(await request("PUT", "/v1/post-processing", { mode: "local" })).toMatchObject({ status: 400, body: { error: "mode must be one of none, api, cloud" } });
    expect(ipc.callsOf("user_preferences_set")).toHaveLength(0);
    expect((await request("PUT", "/v1/post-processing", { mode: "api", apiKeyId: "k1" })).body.postProcessing).toEqual({ mode: "api", apiKeyId: "k1" });
    expect((await request("PUT", "/v1/transcription", { mode: "api", apiKeyId: "k1" })).body.transcription).toMatchObject({ mode: "api", apiKeyId: "k1" });
  });
});
