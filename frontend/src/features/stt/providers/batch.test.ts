import { afterEach, describe, expect, it } from "vitest";
import {
  aldeaTestIntegration,
  aldeaTranscribeAudio,
  azureLocaleFor,
  azureTestIntegration,
  azureTranscribeAudio,
  geminiTranscribeAudio,
  openaiCompatibleBase,
  openaiTranscribeAudio,
  speachesTestIntegration,
} from "./batch";
import { setAzureRecognizerFactory, type AzureOutcome, type AzureRecognizerConfig } from "./azureSpeech";
import { transcribeAudioBatch } from "../batch";
import { encodeWav } from "../audio";
import { apiKey, setDictationLanguage, speechPage, useApiKey, useNodeNetworkParts } from "../testSupport";
import { startFakeServer, useFakeServers, type Reply } from "../../../../tests/fakes/server";

useFakeServers();
useNodeNetworkParts();
afterEach(() => {
  setAzureRecognizerFactory(null);
  setDictationLanguage(null);
});

const wav = () => new Blob([encodeWav(new Float32Array(160), 16000)], { type: "audio/wav" });

describe("OpenAI batch transcription", () => {
  it("uploads audio.wav with the model, prompt and English by default, and retries an empty answer", async () => {
    const answers: Reply[] = [{ body: { text: "" } }, { body: { text: "" } }, { body: { text: "hi there" } }];
    const openai = await startFakeServer({ http: () => answers.shift() ?? { body: { text: "" } } });
    speechPage({ endpoints: { openai: openai.origin } });
    expect(await openaiTranscribeAudio({ apiKey: " sk-1 ", model: "whisper-1", blob: wav(), prompt: "Rarova" })).toEqual({ text: "hi there" });
    expect(openai.requests).toHaveLength(3);
    const [first] = openai.requests;
    expect([first.method, first.path, first.headers.authorization]).toEqual(["POST", "/v1/audio/transcriptions", "Bearer sk-1"]);
    const form = first.text();
    expect(form).toContain('filename="audio.wav"');
    expect(form).toMatch(/name="model"\r\n\r\nwhisper-1\r\n/);
    expect(form).toMatch(/name="language"\r\n\r\nen\r\n/);
    expect(form).toMatch(/name="prompt"\r\n\r\nRarova\r\n/);

    await expect(openaiTranscribeAudio({ apiKey: "sk", model: "whisper-1", blob: wav() })).rejects.toThrow("Transcription failed");
    expect(openai.requests).toHaveLength(6);
  });
});

describe("Aldea batch transcription", () => {
  it("posts the WAV with the key and reads the first alternative; an answer without one fails all three attempts", async () => {
    let reply: Reply = { body: { results: { channels: [{ alternatives: [{ transcript: "aldea text" }] }] } } };
    const aldea = await startFakeServer({ http: () => reply });
    speechPage({ endpoints: { aldea: aldea.origin } });
    expect(await aldeaTranscribeAudio({ apiKey: "al-1 ", blob: wav() })).toEqual({ text: "aldea text" });
    expect(aldea.requests[0].path).toBe("/v1/listen");
    expect(aldea.requests[0].headers.authorization).toBe("Bearer al-1");
    expect(aldea.requests[0].body.subarray(0, 4).toString()).toBe("RIFF");

    reply = { body: { results: {} } };
    await expect(aldeaTranscribeAudio({ apiKey: "k", blob: wav() })).rejects.toThrow("Transcription failed: No transcript in Aldea API response");
    expect(aldea.requests).toHaveLength(4);
    reply = { status: 500, body: "boom" };
    await expect(aldeaTranscribeAudio({ apiKey: "k", blob: wav() })).rejects.toThrow("Aldea API request failed with status 500: boom");

    reply = { status: 400, body: "empty audio" };
    expect(await aldeaTestIntegration({ apiKey: "k" })).toBe(true);
    reply = { status: 401, body: "no" };
    expect(await aldeaTestIntegration({ apiKey: "k" })).toBe(false);
  });
});

describe("Gemini batch transcription", () => {
  it("sends the audio inline with the instruction, language and context, and asks gemini-3 models to think little", async () => {
    let text = "hola";
    const gemini = await startFakeServer({ http: () => ({ body: { candidates: [{ content: { role: "model", parts: [{ text }] } }] } }) });
    speechPage({ endpoints: { gemini: gemini.origin } });
    expect(await geminiTranscribeAudio({ apiKey: "g-1", model: "gemini-2.5-flash", blob: wav(), language: "es", prompt: "Rarova" })).toEqual({ text: "hola" });
    await geminiTranscribeAudio({ apiKey: "g-1", model: "gemini-3-flash-preview", blob: wav() });
    const [plain, three] = gemini.requests.map((r) => ({ path: r.url.pathname, key: r.headers["x-goog-api-key"], body: r.json() as Record<string, any> }));
    expect(plain.path).toBe("/v1beta/models/gemini-2.5-flash:generateContent");
    expect(plain.key).toBe("g-1");
    const parts = plain.body.contents[0].parts;
    expect(parts[0].inlineData.mimeType).toBe("audio/wav");
    expect(atob(parts[0].inlineData.data).slice(0, 4)).toBe("RIFF");
    expect(parts[1].text).toBe(
      "Transcribe this audio verbatim in the language spoken. Output only the transcript, with no preamble or commentary. The audio is in es. Context: Rarova",
    );
    expect(plain.body.generationConfig?.thinkingConfig).toBeUndefined();
    expect(three.body.generationConfig.thinkingConfig).toEqual({ thinkingLevel: "LOW" });

    text = "";
    await expect(geminiTranscribeAudio({ apiKey: "g", model: "gemini-2.5-flash", blob: wav() })).rejects.toThrow("Transcription failed - empty response");
    expect(gemini.requests).toHaveLength(5);
  });
});

describe("Azure batch transcription", () => {
  function fakeRecogniser(outcome: AzureOutcome | Error) {
    const seen: { config: AzureRecognizerConfig; bytes: number; closed: boolean }[] = [];
    setAzureRecognizerFactory((config) => {
      const entry = { config, bytes: 0, closed: false };
      seen.push(entry);
      return {
        write: (pcm) => void (entry.bytes += pcm.length),
        closeStream: () => undefined,
        recognizeOnce: async () => {
          if (outcome instanceof Error) throw outcome;
          return outcome;
        },
        startContinuous: async () => undefined,
        stopContinuous: async () => undefined,
        close: () => void (entry.closed = true),
      };
    });
    return seen;
  }

  it("recognises a pt-BR dictation in pt-BR, reading the format from the WAV and the phrases from the prompt", async () => {
    const seen = fakeRecogniser({ kind: "recognized", text: "bom dia" });
    speechPage();
    useApiKey(apiKey({ provider: "azure", keyFull: " az ", azureRegion: "" }));
    setDictationLanguage("pt-BR");
    const result = await transcribeAudioBatch({ samples: new Float32Array(4800), sampleRate: 48000 });
    expect(result.rawTranscript).toBe("bom dia");
    expect(result.metadata).toMatchObject({ inferenceDevice: "API • Azure", modelSize: "tiny", transcriptionMode: "api" });
    expect(seen).toEqual([
      {
        config: { subscriptionKey: "az", region: "eastus", locale: "pt-BR", format: { sampleRate: 16000, bitsPerSample: 16, channels: 1 }, phrases: ["Rarova"] },
        bytes: 3200,
        closed: true,
      },
    ]);
  });

  it.each([
    ["", "en-US"],
    ["pt", "pt-PT"],
    ["no", "nb-NO"],
    ["zh-TW", "zh-TW"],
    ["yue", "en-US"],
    ["sr-Latn", "sr-RS"],
  ])("maps %s to the locale %s", (code, locale) => {
    expect(azureLocaleFor(code)).toBe(locale);
  });

  it.each([
    [{ kind: "nomatch" } as AzureOutcome, { text: "" }, true],
    [{ kind: "canceled", errorDetails: "Authentication error (401)" } as AzureOutcome, "Azure recognition failed: Authentication error (401)", false],
    [{ kind: "canceled", errorDetails: "Connection closed (1006)" } as AzureOutcome, "Azure recognition failed: Connection closed (1006)", true],
    [new Error("socket hang up"), "Azure API request failed: socket hang up", true],
  ])("answers %o with %o and its key test with %s", async (outcome, answer, keyTest) => {
    const seen = fakeRecogniser(outcome);
    speechPage();
    const call = azureTranscribeAudio({ subscriptionKey: "k", region: "eastus", blob: wav() });
    if (typeof answer === "string") await expect(call).rejects.toThrow(answer);
    else expect(await call).toEqual(answer);
    expect(await azureTestIntegration({ subscriptionKey: "k", region: "eastus" })).toBe(keyTest);
    expect(seen.every((s) => s.closed)).toBe(true);
  });
});

describe("self-hosted servers", () => {
  it.each([
    [null, null, "http://127.0.0.1:8080/v1"],
    [" http://10.0.0.2:9000// ", null, "http://10.0.0.2:9000/v1"],
    ["http://10.0.0.2:9000/v1/", false, "http://10.0.0.2:9000/v1"],
    ["http://10.0.0.2:9000", false, "http://10.0.0.2:9000"],
  ])("OpenAI-compatible base of %s (v1 path %s) is %s", (base, v1, expected) => {
    expect(openaiCompatibleBase(base, v1)).toBe(expected);
  });

  it("tests Speaches by its health address", async () => {
    let status = 200;
    const speaches = await startFakeServer({ http: () => ({ status, body: { status: "ok" } }) });
    speechPage();
    expect(await speachesTestIntegration({ baseUrl: `${speaches.origin}/` })).toBe(true);
    expect(speaches.requests[0].path).toBe("/health");
    status = 500;
    await expect(speachesTestIntegration({ baseUrl: speaches.origin })).rejects.toThrow(
      "Speaches returned an error (status 500). Check your configuration.",
    );
    await speaches.stop();
    await expect(speachesTestIntegration({ baseUrl: speaches.origin })).rejects.toThrow(
      `Unable to connect to Speaches at ${speaches.origin}. Make sure Speaches is running. `,
    );
  });
});
