// The key list in the browser at the main window's size, dark and light: the list (masked keys), the add
// form, and OpenRouter's model picker over a fake OpenRouter. The list is hosted by a page of its own
// (providers-entry) until the speech-to-text and rewriting pages that embed it are in the program.
import { rmSync } from "node:fs";
import { resolve } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startFakeServer, useFakeServers } from "../fakes/server";
import { shootPage, startRig, type AppPage, type Rig } from "./harness";
import { buildTestEntry } from "./testEntry";

useFakeServers();

let rig: Rig;
let out: string;
beforeAll(async () => {
  out = await buildTestEntry(resolve(__dirname, "providers-entry"));
  rig = await startRig(out);
}, 120_000);
afterAll(async () => {
  await rig?.close();
  if (out) rmSync(out, { recursive: true, force: true });
});

const SECRET = "gsk_page_SECRET_77aa88bb";
const key = (id: string, name: string, provider: string, createdAt: number, extra: Record<string, unknown> = {}) => ({
  id,
  name,
  provider,
  createdAt,
  keySuffix: "88bb",
  keyFull: SECRET,
  ...extra,
});

const KEYS = [
  key("groq", "Groq — work", "groq", 5, { transcriptionModel: "whisper-large-v3-turbo" }),
  key("openai", "OpenAI personal", "openai", 4),
  key("deepgram", "Deepgram streaming", "deepgram", 3),
  key("speaches", "Speaches at home", "speaches", 2, { keySuffix: null, keyFull: "", baseUrl: "http://localhost:8000", transcriptionModel: "Systran/faster-whisper-large-v3" }),
  key("router", "OpenRouter", "openrouter", 1),
];

/** The list has drawn its cards, and no key value is anywhere in the page. */
async function listShown(app: AppPage, cards: number) {
  await expect.poll(() => app.page.getByTestId("api-key-card").count()).toBe(cards);
  expect(await app.page.content()).not.toContain(SECRET);
}

describe("API key pictures", () => {
  it("api-keys: the speech-to-text list, masked, the selected key ringed", async () => {
    await shootPage(rig, "/", "api-keys", {
      answers: { api_key_list: KEYS, fetch_groq_models: ["whisper-large-v3-turbo", "whisper-large-v3", "distil-whisper-large-v3-en"] },
      prepare: async (app) => {
        await listShown(app, 4);
        await expect.poll(() => app.page.locator('[data-selected="true"]').count()).toBe(1);
        expect(await app.page.getByTestId("api-key-card").first().textContent()).toContain("Ends with 88bb");
        const prefs = await app.calls("user_preferences_set");
        expect(prefs.at(-1)?.args).toMatchObject({ preferences: { transcriptionApiKeyId: "groq" } });
      },
    });
  });

  it("api-key-form: the add form of an Azure speech-to-text key", async () => {
    await shootPage(rig, "/", "api-key-form", {
      answers: { api_key_list: KEYS.slice(0, 2), fetch_groq_models: ["whisper-large-v3-turbo"] },
      prepare: async (app) => {
        await listShown(app, 2);
        await app.page.getByRole("button", { name: "Add another key" }).click();
        await app.page.getByLabel("Key name").fill("Azure speech");
        await app.page.getByRole("combobox", { name: "Provider" }).click();
        await app.page.getByRole("option", { name: "Azure", exact: true }).click();
        await app.page.getByLabel("Azure Region").fill("westeurope");
        await app.page.getByLabel("Subscription Key").fill(SECRET);
        await expect.poll(() => app.page.getByRole("button", { name: "Save" }).isEnabled()).toBe(true);
        await app.page.getByTestId("api-key-add-form").scrollIntoViewIfNeeded();
      },
    });
  });

  it("openrouter-picker: the rewriting list's OpenRouter card with its picker open", async () => {
    const models = [
      { id: "openai/gpt-oss-120b", name: "OpenAI: gpt-oss-120b" },
      { id: "openai/gpt-oss-20b", name: "OpenAI: gpt-oss-20b" },
      ...["anthropic/claude-haiku-4.5", "google/gemini-2.5-flash", "meta-llama/llama-4-scout", "mistralai/mistral-small-3.2", "qwen/qwen3-32b", "deepseek/deepseek-chat-v3"].map((id) => ({
        id,
        name: id.split("/")[1].replace(/-/g, " "),
      })),
    ];
    const openrouter = await startFakeServer({ http: (r) => (r.url.pathname === "/api/v1/models" ? { body: { data: models } } : { status: 404 }) });
    await shootPage(rig, "/?context=post-processing", "openrouter-picker", {
      endpoints: { openrouter: openrouter.origin },
      answers: {
        api_key_list: [key("router", "OpenRouter", "openrouter", 1, { postProcessingModel: "openai/gpt-oss-120b" })],
        user_preferences_get: { userId: "local-user-id", postProcessingMode: "api", postProcessingApiKeyId: "router" },
      },
      prepare: async (app) => {
        await listShown(app, 1);
        await app.page.getByTestId("openrouter-picker").click();
        await expect.poll(() => app.page.getByTestId("openrouter-model").count()).toBeGreaterThan(4);
        await app.page.getByTestId("openrouter-model").nth(3).hover();
        await app.page.getByTestId("openrouter-picker-open").scrollIntoViewIfNeeded();
        expect(await app.page.getByText("Favorites (2)").count()).toBe(1);
      },
    });
    expect(openrouter.requestsTo("/api/v1/models").length).toBe(2);
  });
});
