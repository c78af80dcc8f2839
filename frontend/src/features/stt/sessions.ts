// The session that turns the next recording into text, for the transcription method the settings choose.
import type { ClientState } from "../../state/clientState";
import { getState } from "../../state/store";
import { hasEnterpriseTarget } from "../enterprise/enterprise";
import { BatchTranscriptionSession } from "./batch";
import { resolveTranscriptionChoice } from "./choice";
import { HostedStreamingSession } from "./hosted";
import { LocalStreamingTranscriptionSession } from "./localSession";
import {
  AssemblyAIStreamingSession,
  AzureStreamingSession,
  DeepgramStreamingSession,
  ElevenLabsStreamingSession,
} from "./streaming/sessions";
import type { TranscriptionChoice, TranscriptionSession } from "./types";

export function createTranscriptionSession(choice: TranscriptionChoice, state: ClientState = getState()): TranscriptionSession {
  if (choice.mode === "local") return new LocalStreamingTranscriptionSession();
  if (choice.mode === "cloud") return hasEnterpriseTarget() ? new BatchTranscriptionSession() : new HostedStreamingSession();
  switch (choice.provider) {
    case "assemblyai":
      return new AssemblyAIStreamingSession(choice.apiKeyValue);
    case "deepgram":
      return new DeepgramStreamingSession(choice.apiKeyValue);
    case "elevenlabs":
      return new ElevenLabsStreamingSession(choice.apiKeyValue);
    case "azure": {
      const record = choice.apiKeyId ? state.apiKeyById[choice.apiKeyId] : undefined;
      return new AzureStreamingSession(choice.apiKeyValue, record?.azureRegion || "eastus");
    }
    default:
      return new BatchTranscriptionSession();
  }
}

/** Whether a session for the current settings would deliver text while the user speaks. */
export function transcriptionSessionStreams(state: ClientState = getState()): boolean {
  // Sessions start nothing until the recording does, so making one to ask it costs nothing.
  return createTranscriptionSession(resolveTranscriptionChoice(state), state).supportsStreaming();
}
