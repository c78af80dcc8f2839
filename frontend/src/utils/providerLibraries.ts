// The providers' client libraries, each loaded when a provider first makes a client. Together they are most
// of the main window's code, and a dictation with local transcription uses none of them, so the window
// neither fetches nor evaluates them at start. Elsewhere these packages are imported for their types only
// (eslint.config.js holds that).
//
// A load that succeeded is kept; a failed one (a chunk that cannot be fetched) is passed to the caller and
// tried again at the next use.
function loadedOnce<T>(load: () => Promise<T>): () => Promise<T> {
  let loading: Promise<T> | null = null;
  return () => {
    loading ??= load().catch((error: unknown) => {
      loading = null;
      throw error;
    });
    return loading;
  };
}

export const loadOpenAI = loadedOnce(() => import("openai"));
export const loadGroq = loadedOnce(() => import("groq-sdk"));
export const loadAnthropic = loadedOnce(() => import("@anthropic-ai/sdk"));
export const loadGoogleGenAI = loadedOnce(() => import("@google/genai"));
export const loadAzureSpeech = loadedOnce(() => import("microsoft-cognitiveservices-speech-sdk"));
