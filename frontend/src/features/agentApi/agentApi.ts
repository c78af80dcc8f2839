// The local agent API's requests, handed over by the back end as "agent_api_request": carried out on the
// store through the same actions as the settings pages, and answered with `agent_api_respond`.
import { invokeCommand } from "../../bridge/ipc";
import { getLogger } from "../../bridge/logger";
import type { ClientState } from "../../state/clientState";
import { getState } from "../../state/store";
import { createApiKey, loadApiKeys, newApiKeyId, updateApiKey } from "../apiKeys/apiKeyActions";
import { errorMessage } from "../../utils/common";
import {
  setPostProcessingApiKeyId,
  setPostProcessingMode,
  setTranscriptionApiKeyId,
  setTranscriptionDevice,
  setTranscriptionMode,
  setTranscriptionModelSize,
} from "../user/setters";
import type { PostProcessingMode } from "../../types/records";

export interface AgentApiRequestPayload {
  id: string;
  method: string;
  path: string;
  body?: string | null;
}

export const PROVIDERS = [
  "groq",
  "openai",
  "aldea",
  "assemblyai",
  "elevenlabs",
  "deepgram",
  "openrouter",
  "ollama",
  "openai-compatible",
  "azure",
  "deepseek",
  "gemini",
  "claude",
  "claude-oauth",
  "speaches",
];
const TRANSCRIPTION_MODES = ["local", "api", "cloud"];
const POST_PROCESSING_MODES = ["none", "api", "cloud"];

class AgentApiError extends Error {
  constructor(
    readonly status: number,
    message: string,
  ) {
    super(message);
  }
}

type Body = Record<string, unknown>;
type Answer = { status: number; body: unknown };

export function agentApiSnapshot(state: ClientState = getState()) {
  const t = state.settings.aiTranscription;
  const p = state.settings.aiPostProcessing;
  return {
    transcription: { mode: t.mode, apiKeyId: t.selectedApiKeyId ?? null, device: t.device, modelSize: t.modelSize },
    postProcessing: { mode: p.mode, apiKeyId: p.selectedApiKeyId ?? null },
    apiKeys: state.settings.apiKeys.map((k) => ({
      id: k.id,
      name: k.name ?? null,
      provider: k.provider ?? null,
      keySuffix: k.keySuffix ?? null,
      transcriptionModel: k.transcriptionModel ?? null,
      postProcessingModel: k.postProcessingModel ?? null,
      baseUrl: k.baseUrl ?? null,
    })),
  };
}

function parseBody(text: string | null | undefined): Body {
  if (text === undefined || text === null || text === "") return {};
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    throw new AgentApiError(400, "body must be a JSON object");
  }
  if (typeof value !== "object" || value === null || Array.isArray(value)) throw new AgentApiError(400, "body must be a JSON object");
  return value as Body;
}

/** Present and not null: must be a text. Absent or null: undefined. */
function optionalText(body: Body, field: string): string | undefined {
  const value = body[field];
  if (value === undefined || value === null) return undefined;
  if (typeof value !== "string") throw new AgentApiError(400, `${field} must be a string`);
  return value;
}

function requiredText(body: Body, field: string): string {
  const value = body[field];
  if (typeof value !== "string" || value === "") throw new AgentApiError(400, `${field} is required`);
  return value;
}

function oneOf(body: Body, field: string, allowed: string[]): string {
  const value = requiredText(body, field);
  if (!allowed.includes(value)) throw new AgentApiError(400, `${field} must be one of ${allowed.join(", ")}`);
  return value;
}

function existingKey(id: string): void {
  if (!getState().apiKeyById[id]) throw new AgentApiError(404, `no API key ${id}`);
}

async function createKey(body: Body): Promise<Answer> {
  const provider = oneOf(body, "provider", PROVIDERS);
  const name = requiredText(body, "name");
  const key = requiredText(body, "key");
  const baseUrl = optionalText(body, "baseUrl");
  // Every field is checked before anything is stored, so a refused request leaves no key behind.
  const transcriptionModel = optionalText(body, "transcriptionModel");
  const postProcessingModel = optionalText(body, "postProcessingModel");
  const created = await createApiKey({ id: newApiKeyId(), name, provider, key, ...(baseUrl !== undefined ? { baseUrl } : {}) });
  if (transcriptionModel !== undefined || postProcessingModel !== undefined) {
    await updateApiKey({ id: created.id, transcriptionModel: transcriptionModel ?? null, postProcessingModel: postProcessingModel ?? null });
  }
  return { status: 201, body: agentApiSnapshot() };
}

async function patchKey(segment: string, body: Body): Promise<Answer> {
  const id = decodeURIComponent(segment);
  existingKey(id);
  const request: Parameters<typeof updateApiKey>[0] = { id };
  for (const field of ["name", "key", "transcriptionModel", "postProcessingModel"] as const) {
    const value = optionalText(body, field);
    if (value !== undefined) request[field] = value;
  }
  await updateApiKey(request);
  return { status: 200, body: agentApiSnapshot() };
}

async function putTranscription(body: Body): Promise<Answer> {
  const mode = oneOf(body, "mode", TRANSCRIPTION_MODES);
  const apiKeyId = optionalText(body, "apiKeyId");
  if (mode === "api") {
    if (!apiKeyId) throw new AgentApiError(400, "apiKeyId is required for mode api");
    existingKey(apiKeyId);
    await setTranscriptionApiKeyId(apiKeyId);
  }
  const device = optionalText(body, "device");
  if (device) await setTranscriptionDevice(device);
  const modelSize = optionalText(body, "modelSize");
  if (modelSize) await setTranscriptionModelSize(modelSize);
  await setTranscriptionMode(mode);
  return { status: 200, body: agentApiSnapshot() };
}

async function putPostProcessing(body: Body): Promise<Answer> {
  const mode = oneOf(body, "mode", POST_PROCESSING_MODES);
  const apiKeyId = optionalText(body, "apiKeyId");
  if (mode === "api") {
    if (!apiKeyId) throw new AgentApiError(400, "apiKeyId is required for mode api");
    existingKey(apiKeyId);
    await setPostProcessingApiKeyId(apiKeyId);
  }
  await setPostProcessingMode(mode as PostProcessingMode);
  return { status: 200, body: agentApiSnapshot() };
}

const PATCH_KEY = /^\/v1\/api-keys\/([^/]+)$/;

async function route(method: string, path: string, body: Body): Promise<Answer> {
  if (method === "GET" && path === "/v1/state") return { status: 200, body: agentApiSnapshot() };
  if (method === "POST" && path === "/v1/api-keys") return createKey(body);
  const patch = method === "PATCH" ? PATCH_KEY.exec(path) : null;
  if (patch) return patchKey(patch[1], body);
  if (method === "PUT" && path === "/v1/transcription") return putTranscription(body);
  if (method === "PUT" && path === "/v1/post-processing") return putPostProcessing(body);
  throw new AgentApiError(404, `no route ${method} ${path}`);
}

/** What one request answers; every failure becomes an error body with its status, else 500. */
export async function answerAgentApiRequest(request: AgentApiRequestPayload): Promise<Answer> {
  try {
    const body = parseBody(request.body);
    const status = getState().settings.apiKeysStatus;
    if (status !== "loading" && status !== "success") await loadApiKeys();
    return await route(request.method, request.path, body);
  } catch (error) {
    return { status: error instanceof AgentApiError ? error.status : 500, body: { error: errorMessage(error) } };
  }
}

export async function handleAgentApiRequest(request: AgentApiRequestPayload): Promise<void> {
  const answer = await answerAgentApiRequest(request);
  getLogger().info(`[agent-api] ${request.method} ${request.path} -> ${answer.status}`);
  await invokeCommand("agent_api_respond", { id: request.id, status: answer.status, body: JSON.stringify(answer.body) });
}
