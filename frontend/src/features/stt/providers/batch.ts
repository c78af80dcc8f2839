// The batch speech-to-text providers called from the page, and the key tests of the transcription-only ones.
import { endpoint, endpointUrl, shellFetch } from "../../../bridge";
import { loadGoogleGenAI, loadOpenAI } from "../../../utils/providerLibraries";
import { bytesToBase64, encodeWav } from "../audio";
import { recogniseOnce } from "./azureSpeech";

export interface AudioUpload {
  /** A 16 kHz mono 16-bit WAV. */
  blob: Blob;
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** Runs `attempt` up to `times` times, `pauseMs` apart, failing with the last failure. */
export async function withAttempts<T>(times: number, pauseMs: number, attempt: () => Promise<T>): Promise<T> {
  for (let n = 1; ; n++) {
    try {
      return await attempt();
    } catch (error) {
      if (n >= times) throw error;
      await sleep(pauseMs);
    }
  }
}

const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));

export async function openaiTranscribeAudio(args: {
  apiKey: string;
  model: string;
  blob: Blob;
  ext?: string;
  prompt?: string;
  language?: string;
}): Promise<{ text: string }> {
  const { default: OpenAI } = await loadOpenAI();
  const client = new OpenAI({ apiKey: args.apiKey.trim(), baseURL: endpointUrl("openai", "/v1"), dangerouslyAllowBrowser: true });
  return withAttempts(3, 20, async () => {
    const file = new File([args.blob], `audio.${args.ext ?? "wav"}`, { type: "audio/wav" });
    const answer = await client.audio.transcriptions.create({
      file,
      model: args.model,
      prompt: args.prompt,
      language: args.language || "en",
    });
    if (!answer.text) throw new Error("Transcription failed");
    return { text: answer.text };
  });
}

export async function aldeaTranscribeAudio(args: { apiKey: string; blob: Blob }): Promise<{ text: string }> {
  return withAttempts(3, 20, async () => {
    const response = await fetch(endpointUrl("aldea", "/v1/listen"), {
      method: "POST",
      headers: { Authorization: `Bearer ${args.apiKey.trim()}` },
      body: args.blob,
    });
    if (!response.ok) {
      const body = await response.text().catch(() => "");
      throw new Error(`Aldea API request failed with status ${response.status}: ${body || "Unknown error"}`);
    }
    const answer = (await response.json()) as {
      results?: { channels?: { alternatives?: { transcript?: string }[] }[] };
    };
    const transcript = answer?.results?.channels?.[0]?.alternatives?.[0]?.transcript;
    if (typeof transcript !== "string") throw new Error("Transcription failed: No transcript in Aldea API response");
    return { text: transcript };
  });
}

export async function aldeaTestIntegration(args: { apiKey: string }): Promise<boolean> {
  try {
    const response = await fetch(endpointUrl("aldea", "/v1/listen"), {
      method: "POST",
      headers: { Authorization: `Bearer ${args.apiKey.trim()}` },
      body: new Uint8Array(0),
    });
    return response.ok || response.status === 400;
  } catch (error) {
    throw new Error(`Aldea integration test failed: ${(error instanceof Error && error.message) || "Unknown error"}`);
  }
}

const GEMINI_INSTRUCTION =
  "Transcribe this audio verbatim in the language spoken. Output only the transcript, with no preamble or commentary.";

export async function geminiTranscribeAudio(args: {
  apiKey: string;
  model: string;
  blob: Blob;
  mimeType?: string;
  prompt?: string;
  language?: string;
}): Promise<{ text: string }> {
  const { GoogleGenAI, ThinkingLevel } = await loadGoogleGenAI();
  const client = new GoogleGenAI({ apiKey: args.apiKey.trim(), httpOptions: { baseUrl: endpoint("gemini") } });
  const data = bytesToBase64(new Uint8Array(await args.blob.arrayBuffer()));
  let instruction = GEMINI_INSTRUCTION;
  if (args.language) instruction += ` The audio is in ${args.language}.`;
  if (args.prompt) instruction += ` Context: ${args.prompt}`;
  return withAttempts(3, 20, async () => {
    const answer = await client.models.generateContent({
      model: args.model,
      contents: [{ role: "user", parts: [{ inlineData: { mimeType: args.mimeType ?? "audio/wav", data } }, { text: instruction }] }],
      config: args.model.startsWith("gemini-3") ? { thinkingConfig: { thinkingLevel: ThinkingLevel.LOW } } : undefined,
    });
    const text = answer.text;
    if (!text) throw new Error("Transcription failed - empty response");
    return { text };
  });
}

interface SelfHostedArgs {
  baseUrl?: string | null;
  model: string;
  apiKey?: string;
  blob: Blob;
  ext?: string;
  prompt?: string;
  language?: string;
}

export const SPEACHES_DEFAULT_BASE = () => endpoint("speaches");
export const OPENAI_COMPATIBLE_DEFAULT_BASE = () => endpoint("openaiCompatible");

export function speachesBase(baseUrl: string | null | undefined): string {
  return (baseUrl || SPEACHES_DEFAULT_BASE()).replace(/\/$/, "");
}

/** The OpenAI-compatible API base: "/v1" kept or added unless the key record says the server has none. */
export function openaiCompatibleBase(baseUrl: string | null | undefined, includeV1Path: boolean | null | undefined): string {
  const base = ((baseUrl ?? "").trim() || OPENAI_COMPATIBLE_DEFAULT_BASE()).replace(/\/+$/, "");
  if (base.endsWith("/v1")) return base;
  return includeV1Path === false ? base : `${base}/v1`;
}

async function postTranscriptionForm(url: string, label: string, args: SelfHostedArgs, authorise: boolean): Promise<{ text: string }> {
  const form = new FormData();
  form.append("file", new File([args.blob], `audio.${args.ext ?? "wav"}`, { type: "audio/wav" }));
  form.append("model", args.model);
  if (args.prompt) form.append("prompt", args.prompt);
  if (args.language) form.append("language", args.language);
  const headers: Record<string, string> = {};
  if (authorise && args.apiKey) headers.Authorization = `Bearer ${args.apiKey}`;
  const response = await shellFetch(url, { method: "POST", headers, body: form });
  if (!response.ok) {
    const body = await response.text().catch(() => "");
    throw new Error(`${label} transcription failed: ${response.status} - ${body || "Unknown error"}`);
  }
  const answer = (await response.json()) as { text?: unknown };
  if (typeof answer?.text !== "string") throw new Error("Transcription failed: no text in response");
  return { text: answer.text };
}

export function speachesTranscribeAudio(args: SelfHostedArgs) {
  return postTranscriptionForm(`${speachesBase(args.baseUrl)}/v1/audio/transcriptions`, "Speaches", args, false);
}

export function openaiCompatibleTranscribeAudio(args: SelfHostedArgs & { includeV1Path?: boolean | null }) {
  return postTranscriptionForm(
    `${openaiCompatibleBase(args.baseUrl, args.includeV1Path)}/audio/transcriptions`,
    "OpenAI Compatible",
    args,
    true,
  );
}

export async function speachesTestIntegration(args: { baseUrl?: string | null }): Promise<boolean> {
  const base = speachesBase(args.baseUrl);
  let response;
  try {
    response = await shellFetch(`${base}/health`);
  } catch (error) {
    throw new Error(`Unable to connect to Speaches at ${base}. Make sure Speaches is running. ${messageOf(error)}`);
  }
  if (!response.ok) throw new Error(`Speaches returned an error (status ${response.status}). Check your configuration.`);
  return true;
}

/** A recognition locale for a language code (a full "xx-YY" code is used as it is). */
export function azureLocaleFor(language: string | null | undefined): string {
  if (!language) return "en-US";
  if (/^[a-z]{2,3}-[A-Z]{2}$/.test(language)) return language;
  const base = language.includes("-") ? language.split("-")[0] : language;
  return AZURE_LOCALES[base] ?? "en-US";
}

const AZURE_LOCALES: Record<string, string> = Object.fromEntries(
  (
    "en en-US,es es-ES,fr fr-FR,de de-DE,it it-IT,pt pt-PT,ru ru-RU,ja ja-JP,ko ko-KR,zh zh-CN,ar ar-SA,nl nl-NL,sv sv-SE," +
    "tr tr-TR,pl pl-PL,ca ca-ES,id id-ID,hi hi-IN,fi fi-FI,vi vi-VN,he he-IL,uk uk-UA,el el-GR,ms ms-MY,cs cs-CZ,ro ro-RO," +
    "da da-DK,hu hu-HU,ta ta-IN,no nb-NO,th th-TH,ur ur-PK,hr hr-HR,bg bg-BG,lt lt-LT,sk sk-SK,sl sl-SI,et et-EE,lv lv-LV," +
    "fa fa-IR,sr sr-RS,bn bn-IN,af af-ZA,hy hy-AM,az az-AZ,eu eu-ES,bs bs-BA,gl gl-ES,gu gu-IN,is is-IS,kk kk-KZ,kn kn-IN," +
    "km km-KH,lo lo-LA,mk mk-MK,ml ml-IN,mr mr-IN,mn mn-MN,ne ne-NP,ps ps-AF,si si-LK,sw sw-KE,te te-IN,uz uz-UZ,cy cy-GB," +
    "am am-ET,ka ka-GE,my my-MM,so so-SO,sq sq-AL"
  )
    .split(",")
    .map((pair) => pair.split(" ") as [string, string]),
);

/** The words of a prompt for the recogniser's phrase list. */
export function phrasesOf(prompt: string | null | undefined): string[] {
  return (prompt ?? "").split(/[\s,]+/).filter((w) => w !== "");
}

export async function azureTranscribeAudio(args: {
  subscriptionKey: string;
  region: string;
  blob: Blob;
  language?: string;
  prompt?: string;
}): Promise<{ text: string }> {
  const bytes = new Uint8Array(await args.blob.arrayBuffer());
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const format = { sampleRate: view.getUint32(24, true), bitsPerSample: view.getUint16(34, true), channels: view.getUint16(22, true) };
  let outcome;
  try {
    outcome = await recogniseOnce({
      subscriptionKey: args.subscriptionKey.trim(),
      region: args.region.trim(),
      locale: azureLocaleFor(args.language),
      format,
      audio: bytes.subarray(44),
      phrases: phrasesOf(args.prompt),
    });
  } catch (error) {
    throw new Error(`Azure API request failed: ${messageOf(error)}`);
  }
  if (outcome.kind === "recognized") return { text: outcome.text };
  if (outcome.kind === "nomatch") return { text: "" };
  throw new Error(`Azure recognition failed: ${outcome.errorDetails}`);
}

export async function azureTestIntegration(args: { subscriptionKey: string; region: string }): Promise<boolean> {
  try {
    await azureTranscribeAudio({ ...args, blob: new Blob([encodeWav([], 16000)], { type: "audio/wav" }) });
    return true;
  } catch (error) {
    const message = messageOf(error).toLowerCase();
    return !(message.includes("authentication") || message.includes("subscription"));
  }
}
