// The client-store actions over the stored API keys: load (once, single-flight), create and update.
import { getLogger } from "../../bridge/logger";
import { getApiKeyRepository, type CreateApiKeyRequest, type UpdateApiKeyRequest } from "../../repos/recordRepositories";
import { putCreatedApiKey, putLoadedApiKeys, putUpdatedApiKey, setApiKeysStatus } from "../../state/apiKeys";
import { showErrorSnackbar } from "../../state/notices";
import { getState } from "../../state/store";
import type { ApiKey } from "../../types/records";
import { errorMessage } from "../../utils/common";

let running: Promise<void> | null = null;

/** The current time in milliseconds, a hyphen and 8 random base-36 characters. */
export function newApiKeyId(now: number = Date.now()): string {
  let suffix = "";
  while (suffix.length < 8) suffix += Math.random().toString(36).slice(2);
  return `${now}-${suffix.slice(0, 8)}`;
}

const messageOr = (error: unknown, fallback: string) => {
  const message = error === undefined || error === null ? "" : errorMessage(error);
  return message || fallback;
};

/** Lists the keys into the store; nothing while a load runs or after one succeeded. */
export function loadApiKeys(): Promise<void> {
  if (running) return running;
  const status = getState().settings.apiKeysStatus;
  if (status === "loading" || status === "success") return Promise.resolve();
  running = (async () => {
    setApiKeysStatus("loading");
    try {
      putLoadedApiKeys(await getApiKeyRepository().listApiKeys());
    } catch (error) {
      getLogger().error("Failed to load API keys", error);
      setApiKeysStatus("error");
      showErrorSnackbar("Failed to load API keys. Please try again.");
    }
  })().finally(() => {
    running = null;
  });
  return running;
}

export async function createApiKey(request: CreateApiKeyRequest): Promise<ApiKey> {
  try {
    const created = await getApiKeyRepository().createApiKey(request);
    putCreatedApiKey(created);
    return created;
  } catch (error) {
    getLogger().error("Failed to create API key", error);
    showErrorSnackbar(messageOr(error, "Failed to save API key."));
    throw error;
  }
}

/** Sends only the given fields; a field sent as null leaves the stored value as it is. */
export async function updateApiKey(request: UpdateApiKeyRequest): Promise<ApiKey> {
  try {
    const updated = await getApiKeyRepository().updateApiKey(request);
    putUpdatedApiKey(updated);
    return updated;
  } catch (error) {
    getLogger().error("Failed to update API key", error);
    showErrorSnackbar(messageOr(error, "Failed to update API key."));
    throw error;
  }
}

export function resetApiKeyLoadForTests(): void {
  running = null;
}
