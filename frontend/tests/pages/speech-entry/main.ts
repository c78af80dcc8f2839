// A page made of the speech-to-text modules alone, for the page tests: the sessions run in the browser with
// its own WebSocket, fetch and FormData, against the tests' fake providers.
import { initClientStore } from "../../../src/state/store";
import { arrangeState } from "../../../src/state/testing";
import { setWindowKind } from "../../../src/state/windowKind";
import {
  AssemblyAIStreamingSession,
  AzureStreamingSession,
  DeepgramStreamingSession,
  ElevenLabsStreamingSession,
} from "../../../src/features/stt/streaming/sessions";
import { BatchTranscriptionSession } from "../../../src/features/stt/batch";

setWindowKind("main");
initClientStore({ persist: false });

Object.assign(window, {
  speech: { DeepgramStreamingSession, ElevenLabsStreamingSession, AssemblyAIStreamingSession, AzureStreamingSession, BatchTranscriptionSession, arrangeState },
});
document.title = "speech sessions ready";
