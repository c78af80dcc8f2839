// Stateless repositories over the stored-data commands: each call converts its argument to the back end's
// form, calls one command and converts the answer. Command failures reject with the command's text.
import { invokeCommand } from "../bridge/ipc";
import type {
  ApiKey,
  ChatMessage,
  Conversation,
  Hotkey,
  Term,
  Transcription,
} from "../types/records";
import type { BackendApiKey, BackendChatMessage, BackendConversation, BackendTerm, BackendTranscription } from "../types/wire";
import { copyPresent, isoToMs, msToIso, orNull, parseJsonObject } from "./convert";
import { currentUserId } from "../state/session";

// ---- API keys --------------------------------------------------------------------------------------------

export function apiKeyFromBackend(stored: BackendApiKey): ApiKey {
  return {
    id: stored.id,
    name: stored.name,
    provider: stored.provider,
    createdAt: msToIso(stored.createdAt),
    keySuffix: orNull(stored.keySuffix),
    keyFull: orNull(stored.keyFull),
    transcriptionModel: orNull(stored.transcriptionModel),
    postProcessingModel: orNull(stored.postProcessingModel),
    openRouterConfig: parseJsonObject(stored.openRouterConfig),
    baseUrl: orNull(stored.baseUrl),
    azureRegion: orNull(stored.azureRegion),
    includeV1Path: orNull(stored.includeV1Path),
  };
}

export interface CreateApiKeyRequest {
  id: string;
  name: string;
  provider: string;
  key: string;
  baseUrl?: string | null;
  azureRegion?: string | null;
  includeV1Path?: boolean | null;
}

export interface UpdateApiKeyRequest {
  id: string;
  name?: string | null;
  key?: string | null;
  transcriptionModel?: string | null;
  postProcessingModel?: string | null;
  openRouterConfig?: Record<string, unknown> | null;
  baseUrl?: string | null;
  azureRegion?: string | null;
  includeV1Path?: boolean | null;
}

const UPDATE_FIELDS = ["name", "key", "transcriptionModel", "postProcessingModel", "baseUrl", "azureRegion", "includeV1Path"] as const;

export function getApiKeyRepository() {
  return {
    async listApiKeys(): Promise<ApiKey[]> {
      return (await invokeCommand("api_key_list", {})).map(apiKeyFromBackend);
    },
    async createApiKey(request: CreateApiKeyRequest): Promise<ApiKey> {
      const apiKey = {
        id: request.id,
        name: request.name,
        provider: request.provider,
        key: request.key,
        baseUrl: orNull(request.baseUrl),
        azureRegion: orNull(request.azureRegion),
        includeV1Path: orNull(request.includeV1Path),
      };
      return apiKeyFromBackend(await invokeCommand("api_key_create", { apiKey }));
    },
    async updateApiKey(request: UpdateApiKeyRequest): Promise<ApiKey> {
      const sent: Record<string, unknown> = { id: request.id };
      for (const field of UPDATE_FIELDS) if (field in request) sent[field] = request[field];
      if ("openRouterConfig" in request) {
        sent.openRouterConfig = request.openRouterConfig == null ? null : JSON.stringify(request.openRouterConfig);
      }
      return apiKeyFromBackend(await invokeCommand("api_key_update", { request: sent }));
    },
    async deleteApiKey(id: string): Promise<void> {
      await invokeCommand("api_key_delete", { id });
    },
  };
}

// ---- vocabulary terms ------------------------------------------------------------------------------------

export function termFromBackend(stored: BackendTerm): Term {
  return {
    id: stored.id,
    createdAt: msToIso(stored.createdAt),
    sourceValue: stored.sourceValue,
    destinationValue: stored.destinationValue,
    isReplacement: stored.isReplacement,
  };
}

export function termToBackend(term: Term): BackendTerm {
  return {
    id: term.id,
    createdAt: isoToMs(term.createdAt),
    createdByUserId: "",
    sourceValue: term.sourceValue,
    destinationValue: term.destinationValue,
    isReplacement: term.isReplacement,
    isDeleted: false,
  };
}

export function getTermRepository() {
  return {
    async listTerms(): Promise<Term[]> {
      return (await invokeCommand("term_list", {})).map(termFromBackend);
    },
    async createTerm(term: Term): Promise<Term> {
      return termFromBackend(await invokeCommand("term_create", { term: termToBackend(term) }));
    },
    async updateTerm(term: Term): Promise<Term> {
      return termFromBackend(await invokeCommand("term_update", { term: termToBackend(term) }));
    },
    async deleteTerm(id: string): Promise<void> {
      await invokeCommand("term_delete", { id });
    },
  };
}

// ---- hotkeys and application targets (same form on both sides) -----------------------------------------

export function getHotkeyRepository() {
  return {
    listHotkeys: () => invokeCommand("hotkey_list", {}),
    saveHotkey: (hotkey: Hotkey) => invokeCommand("hotkey_save", { hotkey }),
    async deleteHotkey(id: string): Promise<void> {
      await invokeCommand("hotkey_delete", { id });
    },
  };
}

export interface UpsertAppTargetArgs {
  id: string;
  name: string;
  toneId?: string | null;
  iconPath?: string | null;
  pasteKeybind?: string | null;
}

export function getAppTargetRepository() {
  return {
    listAppTargets: () => invokeCommand("app_target_list", {}),
    upsertAppTarget: (args: UpsertAppTargetArgs) =>
      invokeCommand("app_target_upsert", {
        args: {
          id: args.id,
          name: args.name,
          toneId: orNull(args.toneId),
          iconPath: orNull(args.iconPath),
          pasteKeybind: orNull(args.pasteKeybind),
        },
      }),
    async deleteAppTarget(id: string): Promise<void> {
      await invokeCommand("app_target_delete", { id });
    },
  };
}

// ---- transcriptions --------------------------------------------------------------------------------------

const TRANSCRIPTION_OPTIONAL = [
  "modelSize",
  "inferenceDevice",
  "rawTranscript",
  "sanitizedTranscript",
  "transcriptionPrompt",
  "postProcessPrompt",
  "transcriptionApiKeyId",
  "postProcessApiKeyId",
  "transcriptionMode",
  "postProcessMode",
  "postProcessDevice",
  "transcriptionDurationMs",
  "postprocessDurationMs",
  "warnings",
  "remoteStatus",
  "remoteDeviceId",
] as const;

export function transcriptionFromBackend(stored: BackendTranscription): Transcription {
  const t: Transcription = {
    id: stored.id,
    transcript: stored.transcript,
    createdAt: msToIso(stored.timestamp),
    createdByUserId: currentUserId(),
    isDeleted: false,
  };
  if (stored.audio) t.audio = { filePath: stored.audio.filePath, durationMs: stored.audio.durationMs };
  return copyPresent(t, stored, TRANSCRIPTION_OPTIONAL);
}

export function transcriptionToBackend(t: Transcription): BackendTranscription {
  const out: BackendTranscription = { id: t.id, transcript: t.transcript, timestamp: isoToMs(t.createdAt) };
  if (t.audio) out.audio = { filePath: t.audio.filePath, durationMs: t.audio.durationMs };
  for (const field of TRANSCRIPTION_OPTIONAL) out[field] = orNull(t[field]);
  return out;
}

/** A whole number of at least 0. */
function pageNumber(value: number | undefined, fallback: number): number {
  if (value === undefined || !Number.isFinite(value)) return fallback;
  return Math.max(0, Math.trunc(value));
}

export function getTranscriptionRepository() {
  return {
    async createTranscription(t: Transcription): Promise<Transcription> {
      const stored = await invokeCommand("transcription_create", {
        transcription: transcriptionToBackend(t),
      });
      return transcriptionFromBackend(stored);
    },
    async listTranscriptions(page: { limit?: number; offset?: number } = {}): Promise<Transcription[]> {
      const stored = await invokeCommand("transcription_list", {
        limit: pageNumber(page.limit, 20),
        offset: pageNumber(page.offset, 0),
      });
      return stored.map(transcriptionFromBackend);
    },
    countTranscriptions: () => invokeCommand("transcription_count", {}),
    async updateTranscription(t: Transcription): Promise<Transcription> {
      const stored = await invokeCommand("transcription_update", {
        transcription: transcriptionToBackend(t),
      });
      return transcriptionFromBackend(stored);
    },
    async deleteTranscription(id: string): Promise<void> {
      await invokeCommand("transcription_delete", { id });
    },
    loadTranscriptionAudio: (id: string) =>
      invokeCommand("transcription_audio_load", { id }),
    /** True when the archive was saved, false when the save dialog was cancelled. */
    exportTranscription: (id: string) => invokeCommand("export_transcription", { id }),
  };
}

// ---- conversations and chat messages ---------------------------------------------------------------------

const conversationFromBackend = (c: BackendConversation): Conversation => ({
  id: c.id,
  title: c.title,
  createdAt: msToIso(c.createdAt),
  updatedAt: msToIso(c.updatedAt),
});
const conversationToBackend = (c: Conversation): BackendConversation => ({
  id: c.id,
  title: c.title,
  createdAt: isoToMs(c.createdAt),
  updatedAt: isoToMs(c.updatedAt),
});

export function getConversationRepository() {
  return {
    async listConversations(): Promise<Conversation[]> {
      return (await invokeCommand("conversation_list", {})).map(conversationFromBackend);
    },
    async createConversation(c: Conversation): Promise<Conversation> {
      const stored = await invokeCommand("conversation_create", { conversation: conversationToBackend(c) });
      return conversationFromBackend(stored);
    },
    async updateConversation(c: Conversation): Promise<Conversation> {
      const stored = await invokeCommand("conversation_update", { conversation: conversationToBackend(c) });
      return conversationFromBackend(stored);
    },
    async deleteConversation(id: string): Promise<void> {
      await invokeCommand("conversation_delete", { id });
    },
  };
}

// Unlike a key's settings, a message's metadata says what the message is (a tool outcome, a model's calls):
// text that does not parse fails the load rather than showing the message as something else.
function chatMetadataFromBackend(text: string | null | undefined): Record<string, unknown> | null {
  if (text == null || text === "") return null;
  const value: unknown = JSON.parse(text);
  return typeof value === "object" && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
}

const chatMessageFromBackend = (m: BackendChatMessage): ChatMessage => ({
  id: m.id,
  conversationId: m.conversationId,
  role: m.role,
  content: m.content,
  createdAt: msToIso(m.createdAt),
  metadata: chatMetadataFromBackend(m.metadata),
});
const chatMessageToBackend = (m: ChatMessage): BackendChatMessage => ({
  id: m.id,
  conversationId: m.conversationId,
  role: m.role,
  content: m.content,
  createdAt: isoToMs(m.createdAt),
  metadata: m.metadata == null ? null : JSON.stringify(m.metadata),
});

export function getChatMessageRepository() {
  return {
    async listChatMessages(conversationId: string): Promise<ChatMessage[]> {
      return (await invokeCommand("chat_message_list", { conversationId })).map(chatMessageFromBackend);
    },
    async createChatMessage(m: ChatMessage): Promise<ChatMessage> {
      return chatMessageFromBackend(await invokeCommand("chat_message_create", { message: chatMessageToBackend(m) }));
    },
    async updateChatMessage(m: ChatMessage): Promise<ChatMessage> {
      return chatMessageFromBackend(await invokeCommand("chat_message_update", { message: chatMessageToBackend(m) }));
    },
    async deleteChatMessages(ids: string[]): Promise<void> {
      await invokeCommand("chat_message_delete_many", { ids });
    },
  };
}
