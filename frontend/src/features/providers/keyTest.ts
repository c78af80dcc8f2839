// The connection test of a stored key: each provider's own test, and the snackbar that tells the outcome.
// Failure texts are shown and logged without the key's value, which a provider may echo.
import { invokeCommand } from "../../bridge/ipc";
import { getLogger } from "../../bridge/logger";
import { showErrorSnackbar, showSnackbar } from "../../state/notices";
import type { ApiKey } from "../../types/records";
import { errorMessage } from "../../utils/common";
import {
  claudeTestIntegration,
  deepseekTestIntegration,
  geminiTestIntegration,
  groqTestIntegration,
  KEY_TEST_PROMPT,
  ollamaTestIntegration,
  openaiCompatibleTestIntegration,
  openaiTestIntegration,
  openrouterTestIntegration,
  azureOpenAITestIntegration,
} from "../llm/keySettings";
import {
  aldeaTestIntegration,
  assemblyaiTestIntegration,
  azureTestIntegration,
  deepgramTestIntegration,
  elevenlabsTestIntegration,
  speachesTestIntegration,
} from "../stt/keyTests";
import { OLLAMA_DEFAULT_URL, OPENAI_COMPATIBLE_DEFAULT_URL, SPEACHES_DEFAULT_URL, withoutKey, type KeyContext } from "./providerRules";

export const KEY_UNAVAILABLE = "The stored API key value is unavailable.";
export const TEST_UNAVAILABLE = "Testing is not available for this provider.";

export type TestedKey = Pick<ApiKey, "provider" | "keyFull" | "baseUrl" | "azureRegion">;

const KEYED_TESTS: Record<string, (args: { apiKey: string }) => Promise<boolean>> = {
  groq: groqTestIntegration,
  openai: openaiTestIntegration,
  deepseek: deepseekTestIntegration,
  gemini: geminiTestIntegration,
  claude: claudeTestIntegration,
  openrouter: openrouterTestIntegration,
  aldea: aldeaTestIntegration,
  assemblyai: assemblyaiTestIntegration,
  deepgram: deepgramTestIntegration,
  elevenlabs: elevenlabsTestIntegration,
};

/** The Claude subscription answers through the back end, which signs in with the user's Claude Code. */
async function claudeOAuthTestIntegration(): Promise<boolean> {
  const body = await invokeCommand("claude_oauth_request", {
    args: { model: "claude-haiku-4-5-20251001", maxTokens: 32, system: null, messages: [{ role: "user", content: KEY_TEST_PROMPT }] },
  });
  const parsed = JSON.parse(body) as { content?: { text?: unknown }[] };
  const text = parsed?.content?.[0]?.text;
  return typeof text === "string" && text.toLowerCase().includes("hello");
}

/** Runs the provider's test: true or false as it answers, or a failure with its reason. */
export async function testApiKey(key: TestedKey, context: KeyContext): Promise<boolean> {
  const value = key.keyFull ?? "";
  switch (key.provider) {
    case "ollama":
      return ollamaTestIntegration({ baseUrl: key.baseUrl || OLLAMA_DEFAULT_URL, apiKey: value || undefined });
    case "openai-compatible":
      return openaiCompatibleTestIntegration({ baseUrl: key.baseUrl || OPENAI_COMPATIBLE_DEFAULT_URL, apiKey: value || undefined });
    case "speaches":
      return speachesTestIntegration({ baseUrl: key.baseUrl || SPEACHES_DEFAULT_URL });
    case "claude-oauth":
      return claudeOAuthTestIntegration();
  }
  if (!value) throw new Error(KEY_UNAVAILABLE);
  const keyed = KEYED_TESTS[key.provider];
  if (keyed) return keyed({ apiKey: value });
  if (key.provider === "azure") {
    if (context === "post-processing") {
      if (!key.baseUrl) throw new Error("Azure OpenAI endpoint is required.");
      return azureOpenAITestIntegration({ apiKey: value, endpoint: key.baseUrl });
    }
    if (!key.azureRegion) throw new Error("Azure region is required.");
    return azureTestIntegration({ subscriptionKey: value, region: key.azureRegion });
  }
  throw new Error(TEST_UNAVAILABLE);
}

/** Tests the key and tells the outcome in the snackbar. */
export async function runApiKeyTest(key: TestedKey, context: KeyContext): Promise<void> {
  try {
    if (await testApiKey(key, context)) showSnackbar("Integration successful", { mode: "success" });
    else showErrorSnackbar("Integration failed. Provide a valid API key.");
  } catch (error) {
    const message = withoutKey(error === undefined || error === null ? "" : errorMessage(error), key.keyFull);
    getLogger().error("API key test failed:", message);
    showErrorSnackbar(message || "API key test failed.");
  }
}
