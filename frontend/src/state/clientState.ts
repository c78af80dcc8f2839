// The state record of a window's client store, with every default in one place.
import type {
  ApiKey,
  AppTarget,
  ChatMessage,
  Conversation,
  Hotkey,
  PairedRemoteDevice,
  PermissionStatus,
  RemoteReceiverStatus,
  Term,
  ToneRecord,
  Transcription,
  User,
  UserPreferences,
} from "../types/records";
import type { StreamingEntry, ToolInfo, ToolPermission } from "./assistant";

export const LOCAL_USER_ID = "local-user-id";

export type ColorTheme = "signal" | "ember";
export type LoadStatus = "idle" | "loading" | "success" | "error";
export type SnackbarMode = "info" | "success" | "error";
export type OverlayPhase = "idle" | "recording" | "loading";

export const MODEL_SIZES = ["tiny", "base", "small", "medium", "turbo", "large"] as const;
export type ModelSize = (typeof MODEL_SIZES)[number];

export interface LocalFlags {
  assistantModeEnabled: boolean;
  powerModeEnabled: boolean;
  screenContextEnabled: boolean;
}

/** A record of a kind whose shape belongs to a feature not loaded by the foundation. */
export type LooseRecord = { id: string } & Record<string, unknown>;
export type ById<T> = Record<string, T>;

export interface OrganisationPolicy {
  allowPostProcessing: boolean;
  allowChangePostProcessing: boolean;
  allowChangeTranscriptionMethod: boolean;
  assistantModeEnabled: boolean;
  powerModeEnabled: boolean;
  allowMultiDeviceMode: boolean;
  allowEmailSignIn: boolean;
  allowDevTools: boolean;
  stylingMode: "app" | "manual" | "any";
}

export interface OidcProvider {
  id: string;
  name: string;
}

export interface SettingsState {
  microphoneDialogOpen: boolean;
  audioDialogOpen: boolean;
  shortcutsDialogOpen: boolean;
  clearLocalDataDialogOpen: boolean;
  profileDialogOpen: boolean;
  agentModeDialogOpen: boolean;
  moreSettingsDialogOpen: boolean;
  multiDeviceDialogOpen: boolean;
  dictationLanguageDialogOpen: boolean;
  appKeybindingsDialogOpen: boolean;
  diagnosticsDialogOpen: boolean;
  aboutDialogOpen: boolean;
  aiTranscription: {
    mode: string;
    modelSize: string;
    device: string;
    availableDevices: unknown[];
    availableDevicesLoading: boolean;
    selectedApiKeyId: string | null;
    gpuEnumerationEnabled: boolean;
    localModelManagement: {
      modelStatuses: Record<ModelSize, unknown>;
      modelStatusesLoading: boolean;
      modelStatusesLoaded: boolean;
      modelDownloads: Record<string, unknown>;
      modelDeletes: Record<string, unknown>;
    };
  };
  aiPostProcessing: { mode: string; selectedApiKeyId: string | null };
  agentMode: {
    mode: string;
    selectedApiKeyId: string | null;
    openclawGatewayUrl: string | null;
    openclawToken: string | null;
  };
  apiKeys: ApiKey[];
  apiKeysStatus: LoadStatus;
  hotkeyIds: string[];
  hotkeysStatus: LoadStatus;
  autoLaunchEnabled: boolean;
  autoLaunchStatus: LoadStatus;
  openRouterModels: unknown[];
  openRouterModelsStatus: LoadStatus;
  openRouterSearchQuery: string;
  openRouterProviders: unknown[];
  openRouterProvidersStatus: LoadStatus;
}

export interface ClientState {
  local: LocalFlags;
  colorTheme: ColorTheme;
  userById: ById<User>;
  userPrefs: UserPreferences | null;
  settings: SettingsState;
  termById: ById<Term>;
  toneById: ById<ToneRecord>;
  appTargetById: ById<AppTarget>;
  /** Whether the stored app targets have been read: a registration before then could overwrite one. */
  appTargetsStatus: LoadStatus;
  hotkeyById: ById<Hotkey>;
  apiKeyById: ById<ApiKey>;
  transcriptionById: ById<Transcription>;
  pairedRemoteDeviceById: ById<PairedRemoteDevice>;
  remoteReceiverStatus: RemoteReceiverStatus | null;
  conversationById: ById<Conversation>;
  chatMessageById: ById<ChatMessage>;
  chatMessageIdsByConversationId: Record<string, string[]>;
  toolInfoById: ById<ToolInfo>;
  toolPermissionById: ById<ToolPermission>;
  agentStateByConversationId: Record<string, unknown>;
  streamingMessageById: Record<string, StreamingEntry>;
  pillConversationId: string | null;
  assistantInputMode: "voice" | "type";
  activeRecordingMode: "dictate" | "agent" | null;
  dictationLanguageOverride: string | null;
  translationTargetOverride: string | null;
  isRecordingHotkey: boolean;
  keysHeld: string[];
  hotkeyTriggers: Record<string, number>;
  hotkeyStrategy: string | null;
  supportsAppDetection: boolean;
  supportsPasteKeybinds: boolean;
  overlayPhase: OverlayPhase;
  audioLevels: number[];
  permissions: { microphone: PermissionStatus | null; accessibility: PermissionStatus | null };
  enterpriseConfig: OrganisationPolicy | null;
  isEnterprise: boolean;
  oidcProviders: OidcProvider[];
  auth: { uid: string } | null;
  initialized: boolean;
  snackbarMessage?: string;
  snackbarCounter: number;
  snackbarMode: SnackbarMode;
  snackbarDuration: number;
  snackbarTransitionDuration?: number;
  confettiCounter: number;
  localStorageCache: Record<string, unknown>;
  toastQueue: unknown[];
  currentToast: unknown | null;
  chat: { conversationIds: string[]; status: LoadStatus };
  dictionary: { termIds: string[]; status: LoadStatus };
  transcriptions: {
    transcriptionIds: string[];
    status: LoadStatus;
    hasMore: boolean;
    loadingMore: boolean;
    totalCount: number;
    detailsDialogOpen: boolean;
    detailsDialogTranscriptionId: string | null;
    retranscribeDialogOpen: boolean;
    retranscribeDialogTranscriptionId: string | null;
    retranscribingIds: string[];
  };
  tones: { selectedToneId: string | null; isCreating: boolean; viewingToneId: string | null; viewingToneOpen: boolean };
  toneEditor: {
    open: boolean;
    mode: "create" | "edit";
    toneId: string | null;
    targetId: string | null;
    duplicateOfToneId: string | null;
  };
  onboarding: OnboardingState;
  updater: {
    dialogOpen: boolean;
    status: string;
    lastUpdateVersion: string | null;
    currentVersion: string | null;
    availableVersion: string | null;
    releaseDate: string | null;
    releaseNotes: string | null;
    manualInstallerUrl: string | null;
    requiresManualInstall: boolean;
    downloadedBytes: number | null;
    totalBytes: number | null;
    downloadProgress: number | null;
    errorMessage: string | null;
    dismissedUntil: number | null;
  };
  login: {
    email: string;
    password: string;
    confirmPassword: string;
    status: LoginStatus;
    mode: LoginMode;
    hasSubmittedRegistration: boolean;
    errorMessage: string;
  };
}

export type LoginStatus = "idle" | "loading" | "success";
export type LoginMode = "signUp" | "signIn" | "resetPassword" | "passwordResetSent";

export function defaultLoginState(): ClientState["login"] {
  return { email: "", password: "", confirmPassword: "", status: "idle", mode: "signUp", hasSubmittedRegistration: false, errorMessage: "" };
}

export interface OnboardingState {
  name: string;
  title: string;
  tryItOutInput: string;
  company: string;
  referralSource: string;
  currentPage: string;
  history: string[];
  submitting: boolean;
  loggingIn: boolean;
  isEnterprise: boolean;
  isMac: boolean;
  didSignUpWithAccount: boolean;
  dictationOverrideEnabled: boolean;
  awaitingSignInNavigation: boolean;
  preferredMicrophone: string | null;
}

export function defaultLocalFlags(): LocalFlags {
  return { assistantModeEnabled: false, powerModeEnabled: false, screenContextEnabled: true };
}

export function defaultOnboardingState(): OnboardingState {
  return {
    name: "",
    title: "",
    tryItOutInput: "",
    company: "",
    referralSource: "",
    currentPage: "chooseTranscription",
    history: [],
    submitting: false,
    loggingIn: false,
    isEnterprise: false,
    isMac: false,
    didSignUpWithAccount: false,
    dictationOverrideEnabled: false,
    awaitingSignInNavigation: false,
    preferredMicrophone: null,
  };
}

export function defaultSettingsState(): SettingsState {
  return {
    microphoneDialogOpen: false,
    audioDialogOpen: false,
    shortcutsDialogOpen: false,
    clearLocalDataDialogOpen: false,
    profileDialogOpen: false,
    agentModeDialogOpen: false,
    moreSettingsDialogOpen: false,
    multiDeviceDialogOpen: false,
    dictationLanguageDialogOpen: false,
    appKeybindingsDialogOpen: false,
    diagnosticsDialogOpen: false,
    aboutDialogOpen: false,
    aiTranscription: {
      mode: "local",
      modelSize: "tiny",
      device: "cpu",
      availableDevices: [],
      availableDevicesLoading: false,
      selectedApiKeyId: null,
      gpuEnumerationEnabled: false,
      localModelManagement: {
        modelStatuses: { tiny: null, base: null, small: null, medium: null, turbo: null, large: null },
        modelStatusesLoading: false,
        modelStatusesLoaded: false,
        modelDownloads: {},
        modelDeletes: {},
      },
    },
    aiPostProcessing: { mode: "none", selectedApiKeyId: null },
    agentMode: { mode: "none", selectedApiKeyId: null, openclawGatewayUrl: null, openclawToken: null },
    apiKeys: [],
    apiKeysStatus: "idle",
    hotkeyIds: [],
    hotkeysStatus: "idle",
    autoLaunchEnabled: false,
    autoLaunchStatus: "idle",
    openRouterModels: [],
    openRouterModelsStatus: "idle",
    openRouterSearchQuery: "",
    openRouterProviders: [],
    openRouterProvidersStatus: "idle",
  };
}

export function createDefaultState(): ClientState {
  return {
    local: defaultLocalFlags(),
    colorTheme: "signal",
    userById: {},
    userPrefs: null,
    settings: defaultSettingsState(),
    termById: {},
    toneById: {},
    appTargetById: {},
    appTargetsStatus: "idle",
    hotkeyById: {},
    apiKeyById: {},
    transcriptionById: {},
    pairedRemoteDeviceById: {},
    remoteReceiverStatus: null,
    conversationById: {},
    chatMessageById: {},
    chatMessageIdsByConversationId: {},
    toolInfoById: {},
    toolPermissionById: {},
    agentStateByConversationId: {},
    streamingMessageById: {},
    pillConversationId: null,
    assistantInputMode: "voice",
    activeRecordingMode: null,
    dictationLanguageOverride: null,
    translationTargetOverride: null,
    isRecordingHotkey: false,
    keysHeld: [],
    hotkeyTriggers: {},
    hotkeyStrategy: null,
    supportsAppDetection: true,
    supportsPasteKeybinds: true,
    overlayPhase: "idle",
    audioLevels: [],
    permissions: { microphone: null, accessibility: null },
    enterpriseConfig: null,
    isEnterprise: false,
    oidcProviders: [],
    auth: null,
    initialized: false,
    snackbarCounter: 0,
    snackbarMode: "info",
    snackbarDuration: 3000,
    confettiCounter: 0,
    localStorageCache: {},
    toastQueue: [],
    currentToast: null,
    chat: { conversationIds: [], status: "idle" },
    dictionary: { termIds: [], status: "idle" },
    transcriptions: {
      transcriptionIds: [],
      status: "idle",
      hasMore: false,
      loadingMore: false,
      totalCount: 0,
      detailsDialogOpen: false,
      detailsDialogTranscriptionId: null,
      retranscribeDialogOpen: false,
      retranscribeDialogTranscriptionId: null,
      retranscribingIds: [],
    },
    tones: { selectedToneId: null, isCreating: false, viewingToneId: null, viewingToneOpen: false },
    toneEditor: { open: false, mode: "create", toneId: null, targetId: null, duplicateOfToneId: null },
    onboarding: defaultOnboardingState(),
    updater: {
      dialogOpen: false,
      status: "idle",
      lastUpdateVersion: null,
      currentVersion: null,
      availableVersion: null,
      releaseDate: null,
      releaseNotes: null,
      manualInstallerUrl: null,
      requiresManualInstall: false,
      downloadedBytes: null,
      totalBytes: null,
      downloadProgress: null,
      errorMessage: null,
      dismissedUntil: null,
    },
    login: defaultLoginState(),
  };
}
