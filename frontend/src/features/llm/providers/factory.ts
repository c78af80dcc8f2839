// Builds the language-model client for the chosen provider and key. The factory never fails: a missing
// model or endpoint becomes a warning (and, where nothing can run, no client).
import { getLogger } from "../../../bridge/logger";
import { getState } from "../../../state/store";
import type { ClientState } from "../../../state/clientState";
import type { ApiKey } from "../../../types/records";
import { combinedPrompt, shellFetchAsFetch } from "./common";
import { claudeGenerateTextResponse, claudeOAuthGenerateText, claudeOAuthStreamChat, claudeStreamChat } from "./claude";
import { geminiGenerateTextResponse, geminiStreamChat } from "./gemini";
import { groqGenerateTextResponse, groqStreamChat } from "./groq";
import {
  azureOpenAIGenerateText,
  azureOpenaiStreamChat,
  deepseekGenerateTextResponse,
  deepseekStreamChat,
  ollamaBase,
  openAiCompatibleBase,
  openaiGenerateTextResponse,
  openaiStreamChat,
  type TextResult,
} from "./openaiStyle";
import {
  createHedgeFetch,
  OPENROUTER_DEFAULT_MODEL,
  openrouterGenerateTextResponse,
  openrouterHedgeScheduleMs,
  openrouterStreamChat,
  type ProviderRouting,
} from "./openrouter";
import { PROVIDER_LABELS, type ChatInput, type GenerateAnswer, type GenerateRequest, type TextGenerationRepository } from "./types";

const log = getLogger();

export interface ResolvedChoice {
  mode: string;
  provider?: string;
  apiKeyId?: string | null;
  apiKeyValue?: string;
  postProcessingModel?: string | null;
  warnings?: string[];
}

export interface FactoryResult {
  repo: TextGenerationRepository | null;
  apiKeyId: string | null;
  warnings: string[];
}

export function apiKeyRecordOf(state: ClientState, id: string | null | undefined): ApiKey | null {
  if (!id) return null;
  return state.apiKeyById[id] ?? state.settings.apiKeys.find((k) => k.id === id) ?? null;
}

const answer = (label: string) => (result: TextResult): GenerateAnswer => ({
  text: result.text,
  metadata: { postProcessingMode: "api", inferenceDevice: label },
});

function client(
  label: string,
  generate: (request: GenerateRequest) => Promise<TextResult>,
  stream: (input: ChatInput) => AsyncIterable<import("./types").ChatEvent>,
): TextGenerationRepository {
  return { generateText: (request) => generate(request).then(answer(label)), streamChat: stream };
}

function openRouterClient(apiKey: string, model: string, config: Record<string, unknown> | null): TextGenerationRepository {
  const routing = (config?.providerRouting as ProviderRouting | undefined) ?? null;
  const reasoningEnabled = config?.enableReasoning === true;
  const streamingEnabled = config?.enableStreaming === true;
  return {
    async generateText(request) {
      const prompt = combinedPrompt(request);
      const hedgeAfterMs = openrouterHedgeScheduleMs(request.expectedOutputChars ?? prompt.length);
      const hedgeFetch = streamingEnabled ? [shellFetchAsFetch, shellFetchAsFetch] : [createHedgeFetch(false), createHedgeFetch(true)];
      const race = await openrouterGenerateTextResponse({
        apiKey,
        model,
        system: request.system,
        prompt,
        jsonResponse: request.jsonResponse,
        providerRouting: routing,
        reasoningEnabled,
        streamingEnabled,
        hedgeFetch,
        hedgeAfterMs,
        onHedge: (ms) => log.info(`OpenRouter did not answer in ${ms}ms; retrying on a second connection`),
        onHedgeSettled: (o) =>
          o.ok
            ? log.info(`OpenRouter retry answered in ${o.durationMs}ms via ${o.servedBy ?? "unknown"}`)
            : log.warning(`OpenRouter retry failed after ${o.durationMs}ms: ${o.error}`),
      });
      log.info(`OpenRouter answered via ${race.servedBy ?? "unknown"}${race.viaHedge ? " (second attempt)" : ""}, ${race.tokensUsed} tokens`);
      return {
        text: race.text,
        metadata: { postProcessingMode: "api", inferenceDevice: race.servedBy ? `${PROVIDER_LABELS.openrouter} (${race.servedBy})` : PROVIDER_LABELS.openrouter },
      };
    },
    streamChat: (input) => openrouterStreamChat({ apiKey, model }, input),
  };
}

export function createTextGenerationRepository(choice: ResolvedChoice, state: ClientState = getState()): FactoryResult {
  const warnings = [...(choice.warnings ?? [])];
  const apiKeyId = choice.apiKeyId ?? null;
  if (choice.mode !== "api") return { repo: null, apiKeyId, warnings };
  const record = apiKeyRecordOf(state, apiKeyId);
  const key = choice.apiKeyValue ?? "";
  const chosen = choice.postProcessingModel?.trim() || "";
  const provider = choice.provider ?? "groq";
  log.verbose(`Building language-model client (provider=${provider}, model=${chosen || "default"}, apiKeyId=${apiKeyId ?? "none"})`);

  switch (provider) {
    case "ollama": {
      if (!chosen) return { repo: null, apiKeyId, warnings: [...warnings, "No model configured for Ollama post-processing."] };
      const settings = { apiKey: key || "ollama", baseURL: ollamaBase(record?.baseUrl), fetch: shellFetchAsFetch, model: chosen };
      return {
        repo: client(PROVIDER_LABELS.ollama, (r) => openaiGenerateTextResponse(settings, r), (i) => openaiStreamChat(settings, i)),
        apiKeyId,
        warnings,
      };
    }
    case "openai-compatible": {
      if (!chosen) return { repo: null, apiKeyId, warnings: [...warnings, "No model configured for OpenAI Compatible post-processing."] };
      const settings = { apiKey: key, baseURL: openAiCompatibleBase(record?.baseUrl, record?.includeV1Path), fetch: shellFetchAsFetch, model: chosen };
      return {
        repo: client(PROVIDER_LABELS.openaiCompatible, (r) => openaiGenerateTextResponse(settings, r), (i) => openaiStreamChat(settings, i)),
        apiKeyId,
        warnings,
      };
    }
    case "openrouter":
      return { repo: openRouterClient(key, chosen || OPENROUTER_DEFAULT_MODEL, record?.openRouterConfig ?? null), apiKeyId, warnings };
    case "openai": {
      const settings = { apiKey: key, model: chosen || "gpt-4o-mini" };
      return { repo: client(PROVIDER_LABELS.openai, (r) => openaiGenerateTextResponse(settings, r), (i) => openaiStreamChat(settings, i)), apiKeyId, warnings };
    }
    case "azure": {
      const endpointUrl = record?.baseUrl?.trim() ?? "";
      if (!endpointUrl) warnings.push("No endpoint configured for Azure OpenAI.");
      const settings = { apiKey: key, endpoint: endpointUrl, deployment: chosen || "gpt-4o-mini" };
      return { repo: client(PROVIDER_LABELS.azure, (r) => azureOpenAIGenerateText(settings, r), (i) => azureOpenaiStreamChat(settings, i)), apiKeyId, warnings };
    }
    case "deepseek": {
      const settings = { apiKey: key, model: chosen || "deepseek-chat" };
      return { repo: client(PROVIDER_LABELS.deepseek, (r) => deepseekGenerateTextResponse(settings, r), (i) => deepseekStreamChat(settings, i)), apiKeyId, warnings };
    }
    case "gemini": {
      const settings = { apiKey: key, model: chosen || "gemini-2.5-flash" };
      return { repo: client(PROVIDER_LABELS.gemini, (r) => geminiGenerateTextResponse(settings, r), (i) => geminiStreamChat(settings, i)), apiKeyId, warnings };
    }
    case "claude": {
      const settings = { apiKey: key, model: chosen || "claude-sonnet-4-20250514", alternateFetch: shellFetchAsFetch };
      return { repo: client(PROVIDER_LABELS.claude, (r) => claudeGenerateTextResponse(settings, r), (i) => claudeStreamChat(settings, i)), apiKeyId, warnings };
    }
    case "claude-oauth": {
      const model = chosen || "claude-sonnet-4-20250514";
      return { repo: client(PROVIDER_LABELS.claudeOauth, (r) => claudeOAuthGenerateText(model, r), (i) => claudeOAuthStreamChat(model, i)), apiKeyId, warnings };
    }
    default: {
      const settings = { apiKey: key, model: chosen || "meta-llama/llama-4-scout-17b-16e-instruct" };
      return { repo: client(PROVIDER_LABELS.groq, (r) => groqGenerateTextResponse(settings, r), (i) => groqStreamChat(settings, i)), apiKeyId, warnings };
    }
  }
}
