// Store changes of the API keys: the records by id and the settings' list, newest first.
import type { ApiKey } from "../types/records";
import type { LoadStatus } from "./clientState";
import { updateState } from "./store";

const newestFirst = (a: ApiKey, b: ApiKey) => (Date.parse(b.createdAt) || 0) - (Date.parse(a.createdAt) || 0);

export function setApiKeysStatus(status: LoadStatus): void {
  updateState((state) => {
    state.settings.apiKeysStatus = status;
  });
}

/** The loaded keys become the list; every record is merged into the map. */
export function putLoadedApiKeys(keys: readonly ApiKey[]): void {
  updateState((state) => {
    for (const key of keys) state.apiKeyById[key.id] = key;
    state.settings.apiKeys = [...keys].sort(newestFirst);
    state.settings.apiKeysStatus = "success";
  });
}

/** A created key goes first, then the list is sorted again. */
export function putCreatedApiKey(key: ApiKey): void {
  updateState((state) => {
    state.apiKeyById[key.id] = key;
    const rest = state.settings.apiKeys.filter((k) => k.id !== key.id);
    state.settings.apiKeys = [key, ...rest].sort(newestFirst);
    state.settings.apiKeysStatus = "success";
  });
}

/** An updated key replaces its record in the map and in the list. */
export function putUpdatedApiKey(key: ApiKey): void {
  updateState((state) => {
    state.apiKeyById[key.id] = key;
    state.settings.apiKeys = state.settings.apiKeys.map((k) => (k.id === key.id ? key : k));
  });
}

/**
 * A deleted key leaves the map and the list. A speech-to-text or rewriting choice that named it moves off
 * it in the same change (to "local" and "none"), so no dictation starting meanwhile picks the deleted key.
 */
export function removeApiKey(id: string): void {
  updateState((state) => {
    delete state.apiKeyById[id];
    state.settings.apiKeys = state.settings.apiKeys.filter((k) => k.id !== id);
    const transcription = state.settings.aiTranscription;
    if (transcription.selectedApiKeyId === id) {
      transcription.selectedApiKeyId = null;
      transcription.mode = "local";
    }
    const postProcessing = state.settings.aiPostProcessing;
    if (postProcessing.selectedApiKeyId === id) {
      postProcessing.selectedApiKeyId = null;
      postProcessing.mode = "none";
    }
  });
}
