// The front end's form of the stored records: times as ISO 8601 texts, JSON-valued fields as objects.
// The repositories convert between these and the back end's command forms.

export type Nullable<T> = T | null;

export type StylingMode = "app" | "manual";

export interface User {
  id: string;
  createdAt: string;
  updatedAt: string;
  name: string;
  bio: string | null;
  company: string | null;
  title: string | null;
  onboarded: boolean;
  onboardedAt: string | null;
  timezone: string | null;
  preferredMicrophone: string | null;
  preferredLanguage: string | null;
  wordsThisMonth: number;
  wordsThisMonthMonth: string | null;
  wordsTotal: number;
  playInteractionChime: boolean;
  hasFinishedTutorial: boolean;
  hasMigratedPreferredMicrophone: boolean;
  cohort: string | null;
  stylingMode: StylingMode | null;
  selectedToneId: string | null;
  activeToneIds: string[] | null;
  streak?: number;
  streakRecordedAt?: string;
  referralSource?: string;
}

export type TranscriptionMode = "local" | "api" | "cloud";
export type PostProcessingMode = "none" | "api" | "cloud";
export type DictationPillVisibility = "hidden" | "while_active" | "persistent";

export interface UserPreferences {
  userId: string;
  transcriptionMode: string | null;
  transcriptionApiKeyId: string | null;
  transcriptionDevice: string | null;
  transcriptionModelSize: string | null;
  postProcessingMode: PostProcessingMode | null;
  postProcessingApiKeyId: string | null;
  postProcessingOllamaUrl: string | null;
  postProcessingOllamaModel: string | null;
  agentMode: string | null;
  agentModeApiKeyId: string | null;
  openclawGatewayUrl: string | null;
  openclawToken: string | null;
  activeToneId: string | null;
  gotStartedAt: number | null;
  gpuEnumerationEnabled?: boolean | null;
  lastSeenFeature: string | null;
  isEnterprise?: boolean | null;
  preferredMicrophone: string | null;
  ignoreUpdateDialog: boolean;
  incognitoModeEnabled: boolean;
  incognitoModeIncludeInStats: boolean;
  dictationPillVisibility: DictationPillVisibility;
  realtimeOutputEnabled: boolean;
  remoteOutputEnabled: boolean;
  remoteTargetDeviceId: string | null;
  remoteReceiverPort: number | null;
  remoteReceiverAutoStart: boolean;
  dictationAudioDim: number;
  translationTargetLanguage: string | null;
  translationEnabled: boolean;
}

export interface ApiKey {
  id: string;
  name: string;
  provider: string;
  createdAt: string;
  keySuffix: string | null;
  keyFull: string | null;
  transcriptionModel: string | null;
  postProcessingModel: string | null;
  openRouterConfig: Record<string, unknown> | null;
  baseUrl: string | null;
  azureRegion: string | null;
  includeV1Path: boolean | null;
}

export interface Term {
  id: string;
  createdAt: string;
  sourceValue: string;
  destinationValue: string;
  isReplacement: boolean;
}

/** A tone: the style instructions handed to the language model with a transcript. */
export interface ToneRecord {
  id: string;
  name: string;
  /** System tones only. */
  description?: string;
  promptTemplate: string;
  isSystem: boolean;
  /** Epoch milliseconds; 0 for system tones. */
  createdAt: number;
  sortOrder: number;
  isDeprecated?: boolean;
  shouldDisablePostProcessing?: boolean;
}

export interface Hotkey {
  id: string;
  actionName: string;
  keys: string[];
}

export interface AppTarget {
  id: string;
  name: string;
  createdAt?: string | null;
  toneId?: string | null;
  iconPath?: string | null;
  pasteKeybind?: string | null;
}

export interface TranscriptionAudioSnapshot {
  filePath: string;
  durationMs: number;
}

export interface Transcription {
  id: string;
  transcript: string;
  createdAt: string;
  createdByUserId: string;
  isDeleted: boolean;
  audio?: TranscriptionAudioSnapshot;
  modelSize?: string;
  inferenceDevice?: string;
  rawTranscript?: string;
  sanitizedTranscript?: string;
  transcriptionPrompt?: string;
  postProcessPrompt?: string;
  transcriptionApiKeyId?: string;
  postProcessApiKeyId?: string;
  transcriptionMode?: string;
  postProcessMode?: string;
  postProcessDevice?: string;
  transcriptionDurationMs?: number;
  postprocessDurationMs?: number;
  warnings?: string[];
  remoteStatus?: "sent" | "received";
  remoteDeviceId?: string;
}

export interface Conversation {
  id: string;
  title: string;
  createdAt: string;
  updatedAt: string;
}

export interface ChatMessage {
  id: string;
  conversationId: string;
  role: string;
  content: string;
  createdAt: string;
  metadata: Record<string, unknown> | null;
}

export interface PairedRemoteDevice {
  id: string;
  name: string;
  platform: string;
  role: "sender" | "receiver";
  sharedSecret: string;
  pairedAt: string;
  lastSeenAt?: string | null;
  lastKnownAddress?: string | null;
  trusted: boolean;
}

export interface RemoteReceiverStatus {
  enabled: boolean;
  deviceId: string;
  deviceName: string;
  devicePlatform: string;
  listenAddress: string | null;
  port: number | null;
  pairingCode: string | null;
  lastSenderDeviceId: string | null;
  lastEventId: string | null;
  lastDeliveryStatus: "delivered" | "failed" | null;
  lastDeliveryAt: string | null;
  lastError: string | null;
  lastTargetClassName: string | null;
  lastTargetTitle: string | null;
  lastTargetEditable: boolean | null;
}

export interface PermissionStatus {
  kind: "microphone" | "accessibility";
  state: string;
  promptShown: boolean;
}
