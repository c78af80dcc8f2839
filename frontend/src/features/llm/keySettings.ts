// What the key settings use of the language-model clients: each provider's key test, the models the
// settings offer, and OpenRouter's model and provider lists.
export { claudeTestIntegration } from "./providers/claude";
export { geminiTestIntegration } from "./providers/gemini";
export { groqTestIntegration } from "./providers/groq";
export {
  AZURE_OPENAI_MODELS,
  CLAUDE_MODELS,
  DEEPSEEK_MODELS,
  GEMINI_GENERATE_TEXT_MODELS,
  GENERATE_TEXT_MODELS,
  OPENAI_GENERATE_TEXT_MODELS,
  OPENROUTER_FAVORITE_MODELS,
} from "./providers/models";
export {
  azureOpenAITestIntegration,
  deepseekTestIntegration,
  KEY_TEST_PROMPT,
  ollamaTestIntegration,
  openaiCompatibleTestIntegration,
  openaiTestIntegration,
} from "./providers/openaiStyle";
export { openrouterFetchModels, openrouterFetchProviders, openrouterTestIntegration } from "./providers/openrouter";
