// Which transcription method the settings choose for the next recording, read fresh at every start; the
// session for a choice is made by ./sessions.
import type { ClientState } from "../../state/clientState";
import { getState } from "../../state/store";
import { mayChangeTranscriptionMethod } from "../enterprise/enterprise";
import type { TranscriptionChoice } from "./types";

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
