// OpenRouter's lists (loaded at most once per run while they succeed) and the setters of an OpenRouter
// key's configuration: routing, thinking, streaming and favourites, each stored whole through the key update.
import { getLogger } from "../../bridge/logger";
import { setOpenRouterModels, setOpenRouterProviders, setOpenRouterSearchQuery } from "../../state/openRouter";
import { getState } from "../../state/store";
import { updateApiKey } from "../apiKeys/apiKeyActions";
import { OPENROUTER_FAVORITE_MODELS, openrouterFetchModels, openrouterFetchProviders } from "../llm/keySettings";

export interface OpenRouterModel {
  id: string;
  name?: string;
}

export interface OpenRouterProvider {
  slug: string;
  name?: string;
}

export interface ProviderRouting {
  order?: string[];
  allow_fallbacks?: boolean;
  data_collection?: "allow" | "deny";
  sort?: "price" | "throughput" | "latency";
}

export interface OpenRouterConfig {
  providerRouting?: ProviderRouting;
  enableReasoning?: boolean;
  enableStreaming?: boolean;
  favoriteModels?: string[];
}

export const configOf = (raw: Record<string, unknown> | null | undefined): OpenRouterConfig => (raw ?? {}) as OpenRouterConfig;

/** The key's favourites, or the built-in ones when it has none stored. */
export const favoritesOf = (config: OpenRouterConfig): string[] => config.favoriteModels ?? [...OPENROUTER_FAVORITE_MODELS];

/** Loads the model list, only while the key selected for rewriting is an OpenRouter key with a value. */
export async function loadOpenRouterModels(): Promise<void> {
  const state = getState();
  const selected = state.settings.aiPostProcessing.selectedApiKeyId;
  const key = selected ? state.apiKeyById[selected] : undefined;
  if (!key || key.provider !== "openrouter" || !key.keyFull) return;
  setOpenRouterModels("loading");
  try {
    const { models } = await openrouterFetchModels({ apiKey: key.keyFull });
    setOpenRouterModels("success", models);
  } catch (error) {
    getLogger().error("Failed to load OpenRouter models:", error instanceof Error ? error.message : String(error));
    setOpenRouterModels("error");
  }
}

export async function loadOpenRouterProviders(): Promise<void> {
  if (getState().settings.openRouterProvidersStatus === "success") return;
  setOpenRouterProviders("loading");
  try {
    const { providers } = await openrouterFetchProviders();
    setOpenRouterProviders("success", providers);
  } catch (error) {
    getLogger().error("Failed to load OpenRouter providers:", error instanceof Error ? error.message : String(error));
    setOpenRouterProviders("error");
  }
}

export const setOpenRouterQuery = (query: string) => setOpenRouterSearchQuery(query);

async function changeConfig(keyId: string, change: (config: OpenRouterConfig) => OpenRouterConfig): Promise<void> {
  const key = getState().apiKeyById[keyId];
  if (!key) return;
  await updateApiKey({ id: keyId, openRouterConfig: change({ ...configOf(key.openRouterConfig) }) as Record<string, unknown> });
}

export const setOpenRouterRouting = (keyId: string, providerRouting: ProviderRouting) =>
  changeConfig(keyId, (config) => ({ ...config, providerRouting }));

export const setOpenRouterThinking = (keyId: string, enableReasoning: boolean) =>
  changeConfig(keyId, (config) => ({ ...config, enableReasoning }));

export const setOpenRouterStreaming = (keyId: string, enableStreaming: boolean) =>
  changeConfig(keyId, (config) => ({ ...config, enableStreaming }));

export const toggleOpenRouterFavorite = (keyId: string, modelId: string) =>
  changeConfig(keyId, (config) => {
    const favorites = favoritesOf(config);
    return { ...config, favoriteModels: favorites.includes(modelId) ? favorites.filter((m) => m !== modelId) : [...favorites, modelId] };
  });
