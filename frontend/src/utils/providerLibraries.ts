// The providers' client libraries, each loaded when a provider first makes a client. Together they are most
// of the main window's code, and a dictation with local transcription uses none of them, so the window
// neither fetches nor evaluates them at start. Elsewhere these packages are imported for their types only
// (eslint.config.js holds that).
// A failed load (a chunk that cannot be fetched) is tried again at the next use.
import { loadedOnce } from "./loadedOnce";

export const loadOpenAI = loadedOnce(() => import("openai"));
export const loadGroq = loadedOnce(() => import("groq-sdk"));
export const loadAnthropic = loadedOnce(() => import("@anthropic-ai/sdk"));
export const loadGoogleGenAI = loadedOnce(() => import("@google/genai"));
export const loadAzureSpeech = loadedOnce(() => import("microsoft-cognitiveservices-speech-sdk"));
