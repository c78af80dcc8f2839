// One action per user-visible setting of the user and the preferences, each with its own failure text.
// The speech-to-text, rewriting and assistant choices change the settings slice first and keep that change
// when the save fails.
import { changeAgentModeChoice, changePostProcessingChoice, changeTranscriptionChoice } from "../../state/settings";
import type { DictationPillVisibility, PostProcessingMode, UserPreferences } from "../../types/records";
import { isGpuDevice, normaliseDevice, normaliseModelSize } from "./normalise";
import { updatePreferences, updateUser } from "./userActions";

function storeFirst(change: () => void, mutation: (prefs: UserPreferences) => void) {
  change();
  return updatePreferences(mutation);
}

export const setTranscriptionMode = (mode: string) =>
  storeFirst(
    () => changeTranscriptionChoice({ mode }),
    (p) => void (p.transcriptionMode = mode),
  );

export const setTranscriptionApiKeyId = (id: string | null) =>
  storeFirst(
    () => changeTranscriptionChoice({ selectedApiKeyId: id }),
    (p) => void (p.transcriptionApiKeyId = id),
  );

export const setTranscriptionDevice = (device: string) => {
  const normalised = normaliseDevice(device);
  const gpu = isGpuDevice(normalised);
  return storeFirst(
    () => changeTranscriptionChoice({ device: normalised, gpuEnumerationEnabled: gpu }),
    (p) => {
      p.transcriptionDevice = normalised;
      p.gpuEnumerationEnabled = gpu;
    },
  );
};

export const setTranscriptionModelSize = (size: string) => {
  const normalised = normaliseModelSize(size);
  return storeFirst(
    () => changeTranscriptionChoice({ modelSize: normalised }),
    (p) => void (p.transcriptionModelSize = normalised),
  );
};

export const setPostProcessingMode = (mode: PostProcessingMode) =>
  storeFirst(
    () => changePostProcessingChoice({ mode }),
    (p) => void (p.postProcessingMode = mode),
  );

export const setPostProcessingApiKeyId = (id: string | null) =>
  storeFirst(
    () => changePostProcessingChoice({ selectedApiKeyId: id }),
    (p) => void (p.postProcessingApiKeyId = id),
  );

export const setAgentMode = (mode: string) =>
  storeFirst(
    () => changeAgentModeChoice({ mode }),
    (p) => void (p.agentMode = mode),
  );

export const setAgentModeApiKeyId = (id: string | null) =>
  storeFirst(
    () => changeAgentModeChoice({ selectedApiKeyId: id }),
    (p) => void (p.agentModeApiKeyId = id),
  );

export const setPreferredMicrophone = (name: string | null) =>
  updatePreferences((p) => {
    const trimmed = (name ?? "").trim();
    p.preferredMicrophone = trimmed === "" ? null : trimmed;
  }, "Failed to save microphone preference. Please try again.");

export const setTranslationTargetLanguage = (code: string | null) =>
  updatePreferences((p) => {
    p.translationTargetLanguage = !code || code === "off" ? null : code;
  }, "Failed to save translation language. Please try again.");

export const setTranslationEnabled = (enabled: boolean) =>
  updatePreferences((p) => {
    p.translationEnabled = enabled;
    if (enabled && !p.translationTargetLanguage) p.translationTargetLanguage = "en";
  }, "Failed to save translation setting. Please try again.");

export const markGotStarted = () =>
  updatePreferences((p) => void (p.gotStartedAt = Date.now()), "Failed to save got started timestamp. Please try again.");

export const clearGotStarted = () =>
  updatePreferences((p) => void (p.gotStartedAt = null), "Failed to clear got started timestamp. Please try again.");

export const setIgnoreUpdateDialog = (ignore: boolean) =>
  updatePreferences(
    (p) => void (p.ignoreUpdateDialog = ignore),
    "Failed to save update dialog preference. Please try again.",
  );

export const setIncognitoModeEnabled = (enabled: boolean) =>
  updatePreferences((p) => {
    p.incognitoModeEnabled = enabled;
    if (!enabled) p.incognitoModeIncludeInStats = false;
  }, "Failed to save incognito mode preference. Please try again.");

export const setIncognitoModeIncludeInStats = (include: boolean) =>
  updatePreferences(
    (p) => void (p.incognitoModeIncludeInStats = include),
    "Failed to save incognito mode stats preference. Please try again.",
  );

export const setDictationPillVisibility = (visibility: DictationPillVisibility) =>
  updatePreferences(
    (p) => void (p.dictationPillVisibility = visibility),
    "Failed to save dictation pill visibility preference. Please try again.",
  );

export const setRealtimeOutputEnabled = (enabled: boolean) =>
  updatePreferences(
    (p) => void (p.realtimeOutputEnabled = enabled),
    "Failed to save real-time output preference. Please try again.",
  );

export const setRemoteOutputEnabled = (enabled: boolean) =>
  updatePreferences(
    (p) => void (p.remoteOutputEnabled = enabled),
    "Failed to save multi-device sender preference. Please try again.",
  );

export const setRemoteTargetDeviceId = (id: string | null) =>
  updatePreferences((p) => {
    p.remoteTargetDeviceId = id;
    p.remoteOutputEnabled = Boolean(id);
  }, "Failed to save paired receiver selection. Please try again.");

export const setRemoteReceiverPort = (port: number | null) =>
  updatePreferences(
    (p) => void (p.remoteReceiverPort = port),
    "Failed to save remote receiver port. Please try again.",
  );

export const setRemoteReceiverAutoStart = (autoStart: boolean) =>
  updatePreferences(
    (p) => void (p.remoteReceiverAutoStart = autoStart),
    "Failed to save receiver auto-start preference. Please try again.",
  );

export const setDictationAudioDim = (value: number) =>
  updatePreferences(
    (p) => void (p.dictationAudioDim = Math.min(1, Math.max(0, value))),
    "Failed to save audio dim preference. Please try again.",
  );

export const setPlayInteractionChime = (play: boolean) =>
  updateUser(
    (u) => void (u.playInteractionChime = play),
    "Failed to save interaction chime preference. Please try again.",
  );

export const setUserName = (name: string) =>
  updateUser((u) => void (u.name = name.trim()), "Failed to save username. Please try again.");

/** The translation target chosen from the pill; kept in this window only, never saved. */
export { setTranslationTargetOverride } from "../../state/recording";

export const setStylingMode = (mode: "app" | "manual") =>
  updateUser((u) => void (u.stylingMode = mode), "Failed to save styling mode preference. Please try again.");
