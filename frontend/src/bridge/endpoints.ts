// Where the outside services live. Every provider client takes its origin (scheme, host and port, no path)
// from here and adds the fixed paths itself. The shell may replace any of them for the whole run: it puts
// the object of the QORDA_PAGE_ENDPOINTS environment variable into `__QORDA_IPC__.endpoints` (the tests
// point the page at their local fake servers this way).

export const DEFAULT_ENDPOINTS = {
  // Speech to text.
  openai: "https://api.openai.com",
  aldea: "https://api.aldea.ai",
  gemini: "https://generativelanguage.googleapis.com",
  deepgram: "https://api.deepgram.com",
  deepgramStreaming: "wss://api.deepgram.com",
  elevenlabs: "https://api.elevenlabs.io",
  elevenlabsStreaming: "wss://api.elevenlabs.io",
  assemblyai: "https://api.assemblyai.com",
  assemblyaiStreaming: "wss://streaming.assemblyai.com",
  // Language models.
  groq: "https://api.groq.com",
  openrouter: "https://openrouter.ai",
  deepseek: "https://api.deepseek.com",
  anthropic: "https://api.anthropic.com",
  // Self-hosted servers: the addresses used when a key record names none.
  speaches: "http://localhost:8000",
  openaiCompatible: "http://127.0.0.1:8080",
  ollama: "http://127.0.0.1:11434",
} as const;

export type EndpointName = keyof typeof DEFAULT_ENDPOINTS;

function overrides(): Record<string, unknown> {
  if (typeof window === "undefined") return {};
  const given = (window as { __QORDA_IPC__?: { endpoints?: unknown } }).__QORDA_IPC__?.endpoints;
  return given && typeof given === "object" && !Array.isArray(given) ? (given as Record<string, unknown>) : {};
}

/** The origin of one service, without a trailing "/": the shell's replacement when it gave one, else the default. */
export function endpoint(name: EndpointName): string {
  const given = overrides()[name];
  const origin = typeof given === "string" && given.trim() !== "" ? given.trim() : DEFAULT_ENDPOINTS[name];
  return origin.replace(/\/+$/, "");
}

/** `endpoint(name)` followed by `path` ("/v1/listen"). */
export function endpointUrl(name: EndpointName, path: string): string {
  return endpoint(name) + (path.startsWith("/") ? path : `/${path}`);
}
