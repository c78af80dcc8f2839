// Which session turns the next recording into text, read fresh from the settings at every start.
import type { ClientState } from "../../state/clientState";
import { getState } from "../../state/store";
import { hasEnterpriseTarget, mayChangeTranscriptionMethod } from "../enterprise/enterprise";
import { BatchTranscriptionSession } from "./batch";
import { HostedStreamingSession } from "./hosted";
import { LocalStreamingTranscriptionSession } from "./localSession";
import {
  AssemblyAIStreamingSession,
  AzureStreamingSession,
  DeepgramStreamingSession,
  ElevenLabsStreamingSession,
} from "./streaming/sessions";
import type { TranscriptionChoice, TranscriptionSession } from "./types";

export const NO_API_KEY_WARNING = "No API key configured for API transcription.";

const KEYLESS_PROVIDERS = new Set(["speaches", "ollama", "openai-compatible"]);

export function resolveTranscriptionChoice(state: ClientState = getState()): TranscriptionChoice {
  const settings = state.settings.aiTranscription;
  if (settings.mode === "cloud" || !mayChangeTranscriptionMethod(state)) return { mode: "cloud", warnings: [] };
  const warnings: string[] = [];
  if (settings.mode === "api") {
    const id = settings.selectedApiKeyId;
    const record = id ? state.apiKeyById[id] : undefined;
    const value = record?.keyFull ?? "";
    if (value !== "" || (record && KEYLESS_PROVIDERS.has(record.provider))) {
      return {
        mode: "api",
        provider: record?.provider ?? "groq",
        apiKeyId: id,
        apiKeyValue: value,
        transcriptionModel: record?.transcriptionModel ?? null,
        warnings,
      };
    }
    warnings.push(NO_API_KEY_WARNING);
  }
  return {
    mode: "local",
    gpuEnumerationEnabled: settings.gpuEnumerationEnabled,
    transcriptionDevice: settings.device || null,
    transcriptionModelSize: settings.modelSize || null,
    warnings,
  };
}

export function createTranscriptionSession(choice: TranscriptionChoice, state: ClientState = getState()): TranscriptionSession {
  if (choice.mode === "local") return new LocalStreamingTranscriptionSession();
  if (choice.mode === "cloud") return hasEnterpriseTarget() ? new BatchTranscriptionSession() : new HostedStreamingSession();
  switch (choice.provider) {
    case "assemblyai":
      return new AssemblyAIStreamingSession(choice.apiKeyValue);
    case "deepgram":
      return new DeepgramStreamingSession(choice.apiKeyValue);
    case "elevenlabs":
      return new ElevenLabsStreamingSession(choice.apiKeyValue);
    case "azure": {
      const record = choice.apiKeyId ? state.apiKeyById[choice.apiKeyId] : undefined;
      return new AzureStreamingSession(choice.apiKeyValue, record?.azureRegion || "eastus");
    }
    default:
      return new BatchTranscriptionSession();
  }
}

/** Whether a session for the current settings would deliver text while the user speaks. */
export function transcriptionSessionStreams(state: ClientState = getState()): boolean {
  // Sessions start nothing until the recording does, so making one to ask it costs nothing.
  return createTranscriptionSession(resolveTranscriptionChoice(state), state).supportsStreaming();
}
