import { afterEach, describe, expect, it, vi } from "vitest";
import { arrangeState } from "../../state/testing";
import { freshWindow } from "../../test/harness";
import { useFakeServers, waitUntil } from "../../../tests/fakes/server";
import { completion, fencedEnvelope, openAiError, startChatServer } from "../../../tests/fakes/chat";
import {
  parseProcessedTranscription,
  postProcessingDeadlineMs,
  postProcessTranscript,
  resolvePostProcessingChoice,
  resolveTranslationTarget,
  translateTranscript,
} from "./postProcess";
import { setUpDictation } from "./testState";
import { getState } from "../../state/store";

useFakeServers();
afterEach(() => vi.useRealTimers());

const envelope = (value: unknown) => completion(JSON.stringify(value));
const SENTENCE_40 = "so this is a sentence of forty chars ok";

async function withModel(script: Parameters<typeof startChatServer>[0], setup: Parameters<typeof setUpDictation>[0] = {}) {
  const server = await startChatServer(script, /\/v1\/chat\/completions$/);
  const window = freshWindow({ endpoints: { openai: server.origin } });
  setUpDictation(setup);
  return { server, ...window };
}

describe("reading the model's answer", () => {
  it.each([
    ['Sure!\n```json\n{"processedTranscription":"Hi."}\n```', { ok: true, cleaned: "Hi." }],
    ['Use `{"processedTranscription":" Hi. "}` here', { ok: true, cleaned: "Hi." }],
    ['{"processedTranscription":{"processedTranscription":"Inner."}}', { ok: true, cleaned: "Inner." }],
    ['{"processedTranscription":"Hi.","extra":1}', { ok: true, cleaned: "Hi." }],
    ["Just prose, no JSON.", { ok: false, kind: "unreadable", reason: expect.stringMatching(/^could not be parsed: /) }],
    ["null", { ok: false, kind: "unreadable", reason: expect.stringMatching(/^could not be parsed: /) }],
    ['{"foo":1}', { ok: false, kind: "unreadable", reason: "failed validation: processedTranscription is required" }],
    ['{"processedTranscription":7}', { ok: false, kind: "unreadable", reason: "failed validation: processedTranscription must be a string, got number" }],
    ['{"processedTranscription":"  "}', { ok: false, kind: "empty", reason: "came back empty for 11 characters of speech" }],
  ])("%s", (answer, outcome) => {
    expect(parseProcessedTranscription(answer, "hello there")).toEqual(outcome);
  });

  it("accepts an empty answer for an empty transcript", () => {
    expect(parseProcessedTranscription('{"processedTranscription":""}', "  ")).toEqual({ ok: true, cleaned: "" });
  });
});

describe("post-processing run", () => {
  it("reads a fenced envelope after one request naming the cleaning schema", async () => {
    const { server } = await withModel([fencedEnvelope("Hello there.")]);
    const result = await postProcessTranscript({ rawTranscript: "hello there", toneId: "email" });
    expect(result.transcript).toBe("Hello there.");
    expect(result.warnings).toEqual([]);
    expect(result.appliedTranslation).toBe(false);
    expect(server.requests).toHaveLength(1);
    const body = server.bodies()[0] as { temperature: number; response_format: { json_schema: { name: string; strict: boolean } }; messages: { content: unknown }[] };
    expect(body.temperature).toBe(1);
    expect(body.response_format.json_schema).toMatchObject({ name: "transcription_cleaning", strict: true });
    const userText = (body.messages[1].content as { text: string }[])[0].text;
    expect(userText).toContain("<style-instructions>\n- FORMAT: Structure as a professional email");
    expect(userText.endsWith("<transcript>\nhello there\n</transcript>\n\nReturn only the JSON envelope containing the rewritten transcript.\n")).toBe(true);
    expect(result.metadata).toMatchObject({ postProcessMode: "api", postProcessDevice: "API • OpenAI", postProcessApiKeyId: "key-1", postProcessPrompt: userText });
    expect(typeof result.metadata.postprocessDurationMs).toBe("number");
  });

  it("asks twice for an answer without the envelope's field, then keeps the input", async () => {
    const { server } = await withModel([envelope({ foo: 1 })]);
    const result = await postProcessTranscript({ rawTranscript: "hello there", toneId: null });
    expect(server.requests).toHaveLength(2);
    expect(result.transcript).toBe("hello there");
    expect(result.warnings).toEqual([
      "Post-processing returned an unusable result (failed validation: processedTranscription is required); using the raw transcript.",
    ]);
  });

  it.each([
    ["hello there friend", 1],
    [SENTENCE_40, 2],
  ])("an empty answer for «%s» is asked %i time(s)", async (raw, requests) => {
    const { server } = await withModel([envelope({ processedTranscription: "" })]);
    const result = await postProcessTranscript({ rawTranscript: raw });
    expect(server.requests).toHaveLength(requests);
    expect(result.transcript).toBe(raw);
    expect(result.warnings[0]).toBe(`Post-processing returned an unusable result (came back empty for ${raw.length} characters of speech); using the raw transcript.`);
  });

  it("gives up at the deadline, which both attempts share", async () => {
    expect([0, 400, 2000, 9000].map(postProcessingDeadlineMs)).toEqual([10000, 12000, 20000, 20000]);
    const { server } = await withModel(["stall"]);
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
    let settled = false;
    const run = postProcessTranscript({ rawTranscript: "x".repeat(400) }).finally(() => (settled = true));
    await waitUntil(() => server.requests.length === 1, "the first request");
    await vi.advanceTimersByTimeAsync(11999);
    expect(settled).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    const result = await run;
    expect(result.transcript).toBe("x".repeat(400));
    expect(result.warnings).toEqual(["Post-processing took too long; using the raw transcript."]);
    expect(result.metadata.postProcessMode).toBeUndefined();
    expect(server.requests).toHaveLength(1);
  });

  it("fails when the first request fails for another reason", async () => {
    await withModel([openAiError(500, "upstream exploded")]);
    await expect(postProcessTranscript({ rawTranscript: "hello there" })).rejects.toThrow("upstream exploded");
  });

  it.each([
    ["verbatim tone", { toneId: "verbatim" }, {}, []],
    ["mode none", {}, { mode: "none" }, []],
    ["a deleted key", {}, { key: null, mode: "api" }, ["No API key configured for API post-processing."]],
  ])("with %s sends nothing and returns the input", async (_what, input, setup, warnings) => {
    const { server } = await withModel([fencedEnvelope("x")], setup);
    const result = await postProcessTranscript({ rawTranscript: "hello there", ...input });
    expect(server.requests).toHaveLength(0);
    expect(result).toEqual({ transcript: "hello there", warnings, metadata: { postProcessMode: "none" }, appliedTranslation: false });
  });

  it("the verbatim tone still reports the choice's warnings", async () => {
    await withModel([fencedEnvelope("x")], { key: null, mode: "api" });
    expect((await postProcessTranscript({ rawTranscript: "hi", toneId: "verbatim" })).warnings).toEqual(["No API key configured for API post-processing."]);
  });

  it("lets a short clean sentence skip the model, unless it is to be translated", async () => {
    const { server } = await withModel([fencedEnvelope("Ça sonne bien.")]);
    const skipped = await postProcessTranscript({ rawTranscript: "Sounds good." });
    expect(skipped.metadata).toEqual({ postProcessMode: "none", postprocessDurationMs: 0 });
    expect(server.requests).toHaveLength(0);
    const translated = await postProcessTranscript({ rawTranscript: "Sounds good.", translateToLanguage: "fr" });
    expect(translated).toMatchObject({ transcript: "Ça sonne bien.", appliedTranslation: true });
    expect(server.requests).toHaveLength(1);
  });

  it("keeps the untranslated input when the translating answer is unusable, still reporting the translation as asked", async () => {
    await withModel([completion("no json at all")]);
    const result = await postProcessTranscript({ rawTranscript: "hello there", translateToLanguage: "de" });
    expect(result).toMatchObject({ transcript: "hello there", appliedTranslation: true });
  });

  it("builds a client for an Ollama key without key text", () => {
    freshWindow();
    setUpDictation({ key: { provider: "ollama", keyFull: null, postProcessingModel: "llama3" } });
    expect(resolvePostProcessingChoice()).toMatchObject({ mode: "api", provider: "ollama", apiKeyValue: "" });
  });

  it("runs no model when the organisation fixes post-processing", () => {
    freshWindow();
    setUpDictation();
    arrangeState((s) => void (s.enterpriseConfig = { allowChangePostProcessing: false } as never));
    expect(resolvePostProcessingChoice()).toEqual({ mode: "none", warnings: [] });
  });
});

describe("translation", () => {
  it.each([
    [null, true, "de", "de"],
    [null, false, "de", null],
    ["off", true, "de", null],
    ["fr", false, null, "fr"],
    [null, true, "pt-XX", "pt"],
    [null, true, "xx", null],
  ])("override %s, enabled %s, target %s → %s", (override, enabled, target, expected) => {
    freshWindow();
    setUpDictation({ prefs: { translationEnabled: enabled, translationTargetLanguage: target } });
    arrangeState((s) => void (s.translationTargetOverride = override));
    expect(resolveTranslationTarget(getState())).toBe(expected);
  });

  it("returns blank text unchanged and says when no model is configured", async () => {
    freshWindow();
    setUpDictation({ key: null });
    expect(await translateTranscript({ text: "   ", targetLanguage: "de" })).toEqual({ transcript: "   ", warnings: [] });
    expect(await translateTranscript({ text: "hi", targetLanguage: "de" })).toEqual({
      transcript: "hi",
      warnings: ["Translation skipped: no AI post-processing model configured."],
    });
  });

  it("sends the translation prompt and reads its envelope; an invalid one keeps the text", async () => {
    const { server } = await withModel([envelope({ processedTranscription: " Hallo Welt. " }), envelope({ nope: 1 })]);
    const done = await translateTranscript({ text: " Hello world. ", targetLanguage: "de", sourceLanguage: "en" });
    expect(done.transcript).toBe("Hallo Welt.");
    expect(done.warnings).toEqual([]);
    const body = server.bodies()[0] as { messages: { content: unknown }[]; response_format: { json_schema: { name: string } } };
    expect(body.response_format.json_schema.name).toBe("transcription_translation");
    expect(body.messages[0].content).toContain("Translate the user's text from English into Deutsch.");
    expect((body.messages[1].content as { text: string }[])[0].text).toContain("<text>\nHello world.\n</text>");
    const invalid = await translateTranscript({ text: "Hello", targetLanguage: "de" });
    expect(invalid).toMatchObject({ transcript: "Hello", warnings: ["Translation response validation failed: processedTranscription is required"] });
  });
});
