// The one local user and its preferences, through user_get_one / user_set_one and
// user_preferences_get / user_preferences_set.
import { invokeCommand } from "../bridge/ipc";
import { LOCAL_USER_ID } from "../state/clientState";
import type { DictationPillVisibility, PostProcessingMode, User, UserPreferences } from "../types/records";
import type { BackendPreferences, BackendUser } from "../types/wire";
import { copyPresent, orNull } from "./convert";

export function userFromBackend(stored: BackendUser): User {
  const now = new Date().toISOString();
  // A stored list that is not JSON fails the read: it is not replaced by a guess.
  const activeToneIds =
    typeof stored.activeToneIds === "string" ? (JSON.parse(stored.activeToneIds) as string[]) : null;
  const user: User = {
    id: stored.id,
    createdAt: now,
    updatedAt: now,
    name: stored.name,
    bio: stored.bio ? stored.bio : null,
    company: orNull(stored.company),
    title: orNull(stored.title),
    onboarded: stored.onboarded,
    onboardedAt: stored.onboarded ? now : null,
    timezone: null,
    preferredMicrophone: orNull(stored.preferredMicrophone),
    preferredLanguage: orNull(stored.preferredLanguage),
    wordsThisMonth: stored.wordsThisMonth ?? 0,
    wordsThisMonthMonth: orNull(stored.wordsThisMonthMonth),
    wordsTotal: stored.wordsTotal ?? 0,
    playInteractionChime: stored.playInteractionChime ?? true,
    hasFinishedTutorial: stored.hasFinishedTutorial ?? false,
    hasMigratedPreferredMicrophone: stored.hasMigratedPreferredMicrophone ?? false,
    cohort: orNull(stored.cohort),
    stylingMode: orNull(stored.stylingMode) as User["stylingMode"],
    selectedToneId: orNull(stored.selectedToneId),
    activeToneIds,
  };
  return copyPresent(user, stored as unknown as Record<string, unknown>, ["streak", "streakRecordedAt", "referralSource"]);
}

export function userToBackend(user: User): BackendUser {
  return {
    id: LOCAL_USER_ID,
    name: user.name,
    bio: user.bio ?? "",
    company: orNull(user.company),
    title: orNull(user.title),
    onboarded: user.onboarded,
    preferredMicrophone: orNull(user.preferredMicrophone),
    preferredLanguage: orNull(user.preferredLanguage),
    wordsThisMonth: user.wordsThisMonth,
    wordsThisMonthMonth: orNull(user.wordsThisMonthMonth),
    wordsTotal: user.wordsTotal,
    playInteractionChime: user.playInteractionChime,
    hasFinishedTutorial: user.hasFinishedTutorial,
    hasMigratedPreferredMicrophone: user.hasMigratedPreferredMicrophone ?? false,
    cohort: orNull(user.cohort),
    stylingMode: orNull(user.stylingMode),
    selectedToneId: orNull(user.selectedToneId),
    activeToneIds: user.activeToneIds ? JSON.stringify(user.activeToneIds) : null,
    streak: orNull(user.streak),
    streakRecordedAt: orNull(user.streakRecordedAt),
    referralSource: orNull(user.referralSource),
  };
}

export interface UserRepository {
  getMyUser(): Promise<User | null>;
  setMyUser(user: User): Promise<User>;
}

export function getUserRepository(): UserRepository {
  return {
    async getMyUser() {
      const stored = await invokeCommand("user_get_one", {});
      return stored ? userFromBackend(stored) : null;
    },
    async setMyUser(user) {
      return userFromBackend(await invokeCommand("user_set_one", { user: userToBackend(user) }));
    },
  };
}

const POST_PROCESSING_MODES = ["api", "cloud", "none"];
const PILL_VISIBILITIES = ["hidden", "while_active", "persistent"];

export function preferencesFromBackend(stored: BackendPreferences): UserPreferences {
  const s = stored as unknown as Record<string, never>;
  const mode = s.postProcessingMode as string | null | undefined;
  const pill = s.dictationPillVisibility as string | undefined;
  const prefs: UserPreferences = {
    userId: s.userId,
    transcriptionMode: s.transcriptionMode,
    transcriptionApiKeyId: s.transcriptionApiKeyId,
    transcriptionDevice: s.transcriptionDevice,
    transcriptionModelSize: s.transcriptionModelSize,
    postProcessingMode: !mode ? null : POST_PROCESSING_MODES.includes(mode) ? (mode as PostProcessingMode) : "none",
    postProcessingApiKeyId: s.postProcessingApiKeyId,
    postProcessingOllamaUrl: s.postProcessingOllamaUrl,
    postProcessingOllamaModel: s.postProcessingOllamaModel,
    agentMode: s.agentMode,
    agentModeApiKeyId: s.agentModeApiKeyId,
    openclawGatewayUrl: orNull(s.openclawGatewayUrl),
    openclawToken: orNull(s.openclawToken),
    activeToneId: s.activeToneId,
    gotStartedAt: s.gotStartedAt,
    gpuEnumerationEnabled: s.gpuEnumerationEnabled,
    lastSeenFeature: s.lastSeenFeature,
    isEnterprise: s.isEnterprise,
    preferredMicrophone: orNull(s.preferredMicrophone),
    ignoreUpdateDialog: s.ignoreUpdateDialog ?? false,
    incognitoModeEnabled: s.incognitoModeEnabled ?? false,
    incognitoModeIncludeInStats: s.incognitoModeIncludeInStats ?? false,
    dictationPillVisibility: (pill && PILL_VISIBILITIES.includes(pill) ? pill : "while_active") as DictationPillVisibility,
    realtimeOutputEnabled: s.realtimeOutputEnabled ?? false,
    remoteOutputEnabled: s.remoteOutputEnabled ?? false,
    remoteTargetDeviceId: orNull(s.remoteTargetDeviceId),
    remoteReceiverPort: orNull(s.remoteReceiverPort),
    remoteReceiverAutoStart: s.remoteReceiverAutoStart ?? false,
    dictationAudioDim: s.dictationAudioDim ?? 1,
    translationTargetLanguage: orNull(s.translationTargetLanguage),
    translationEnabled: s.translationEnabled ?? false,
  };
  return prefs;
}

export function preferencesToBackend(prefs: UserPreferences): BackendPreferences {
  return {
    userId: LOCAL_USER_ID,
    transcriptionMode: orNull(prefs.transcriptionMode),
    transcriptionApiKeyId: orNull(prefs.transcriptionApiKeyId),
    transcriptionDevice: orNull(prefs.transcriptionDevice),
    transcriptionModelSize: orNull(prefs.transcriptionModelSize),
    postProcessingMode: orNull(prefs.postProcessingMode),
    postProcessingApiKeyId: orNull(prefs.postProcessingApiKeyId),
    postProcessingOllamaUrl: orNull(prefs.postProcessingOllamaUrl),
    postProcessingOllamaModel: orNull(prefs.postProcessingOllamaModel),
    agentMode: orNull(prefs.agentMode),
    agentModeApiKeyId: orNull(prefs.agentModeApiKeyId),
    openclawGatewayUrl: orNull(prefs.openclawGatewayUrl),
    openclawToken: orNull(prefs.openclawToken),
    activeToneId: orNull(prefs.activeToneId),
    gotStartedAt: orNull(prefs.gotStartedAt),
    gpuEnumerationEnabled: prefs.gpuEnumerationEnabled,
    lastSeenFeature: orNull(prefs.lastSeenFeature),
    isEnterprise: prefs.isEnterprise,
    languageSwitchEnabled: false,
    secondaryDictationLanguage: null,
    activeDictationLanguage: "primary",
    preferredMicrophone: orNull(prefs.preferredMicrophone),
    ignoreUpdateDialog: prefs.ignoreUpdateDialog ?? false,
    incognitoModeEnabled: prefs.incognitoModeEnabled ?? false,
    incognitoModeIncludeInStats: prefs.incognitoModeIncludeInStats ?? false,
    dictationPillVisibility: prefs.dictationPillVisibility ?? "while_active",
    useNewBackend: true,
    realtimeOutputEnabled: prefs.realtimeOutputEnabled ?? false,
    remoteOutputEnabled: prefs.remoteOutputEnabled ?? false,
    remoteTargetDeviceId: orNull(prefs.remoteTargetDeviceId),
    remoteReceiverPort: orNull(prefs.remoteReceiverPort),
    remoteReceiverAutoStart: prefs.remoteReceiverAutoStart ?? false,
    dictationAudioDim: prefs.dictationAudioDim ?? 1,
    translationTargetLanguage: orNull(prefs.translationTargetLanguage),
    translationEnabled: prefs.translationEnabled ?? false,
  };
}

export interface UserPreferencesRepository {
  getUserPreferences(): Promise<UserPreferences | null>;
  setUserPreferences(preferences: UserPreferences): Promise<UserPreferences>;
}

export function getUserPreferencesRepository(): UserPreferencesRepository {
  return {
    async getUserPreferences() {
      const stored = await invokeCommand("user_preferences_get", {
        args: { userId: LOCAL_USER_ID },
      });
      return stored ? preferencesFromBackend(stored) : null;
    },
    async setUserPreferences(preferences) {
      const stored = await invokeCommand("user_preferences_set", {
        preferences: preferencesToBackend(preferences),
      });
      return preferencesFromBackend(stored);
    },
  };
}
