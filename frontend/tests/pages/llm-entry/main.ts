// A page made of the language-model clients alone, built by the page test: it lets headless Chromium send
// real requests, with the browser's own fetch and its CORS rules, to the fake services.
import { createTextGenerationRepository } from "../../../src/features/llm/providers/factory";
import type { ChatEvent } from "../../../src/features/llm/providers/types";
import { createDefaultState } from "../../../src/state/clientState";

const REQUEST = {
  system: "SYS",
  systemCacheable: true,
  promptPrefix: "PREFIX ",
  prompt: "SUFFIX",
  jsonResponse: {
    name: "transcription_cleaning",
    description: "JSON response with the processed transcription",
    schema: { type: "object", properties: { processedTranscription: { type: "string" } }, required: ["processedTranscription"] },
  },
};

function repoFor(provider: string, model: string) {
  const { repo } = createTextGenerationRepository({ mode: "api", provider, apiKeyId: null, apiKeyValue: "page-key", postProcessingModel: model }, createDefaultState());
  return repo!;
}

async function collect(events: AsyncIterable<ChatEvent>): Promise<ChatEvent[]> {
  const out: ChatEvent[] = [];
  for await (const e of events) out.push(e);
  return out;
}

const run = async (provider: string, model: string) => {
  try {
    return { ok: true, answer: await repoFor(provider, model).generateText(REQUEST) };
  } catch (error) {
    return { ok: false, error: String(error) };
  }
};

const chat = async (provider: string, model: string) => {
  try {
    return { ok: true, events: await collect(repoFor(provider, model).streamChat({ messages: [{ role: "user", content: "hi" }] })) };
  } catch (error) {
    return { ok: false, error: String(error) };
  }
};

(window as unknown as { llm: unknown }).llm = { run, chat };
document.title = "ready";
