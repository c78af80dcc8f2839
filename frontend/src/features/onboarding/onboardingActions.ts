// The onboarding's writes: the user and the preferences when the tutorial opens, and the finish
// (onboarded, start at log-on, confetti).
import { invokeCommand } from "../../bridge/ipc";
import { getLogger } from "../../bridge/logger";
import { resolveUiLocale } from "../../i18n/locale";
import { errorText, fireConfetti, showErrorSnackbar } from "../../state/notices";
import { goToOnboardingPage, setOnboardingField } from "../../state/onboarding";
import { removeLocalValue } from "../../state/localValues";
import { currentUserId } from "../../state/session";
import { getState } from "../../state/store";
import { getHotkeyCombos } from "../hotkeys/hotkeys";
import { currentUserOf, updatePreferences, updateUser } from "../user/userActions";

const log = getLogger();

/** The pages of this platform, in order. */
export const ONBOARDING_FLOW = ["chooseTranscription", "chooseLlm", "userDetails", "keybindings", "micCheck", "tutorial"] as const;
export type OnboardingPage = (typeof ONBOARDING_FLOW)[number];

export const USER_NOT_FOUND = "Cannot finish onboarding: user not found";
export const SUBMIT_USER_FAILED = "Failed to save your details. Please try again.";
export const FINISH_FAILED = "Failed to finish onboarding. Please try again.";
export const CHECKLIST_FLAGS = ["qorda:checklist-writing-style", "qorda:checklist-dictionary", "qorda:checklist-dismissed"];

/** The analytics client of this system discards every event; the call sites stay as the flow states them. */
export function sendAnalytics(_event: string, _properties: Record<string, unknown>): void {}

export function clickButton(name: string): void {
  sendAnalytics("Button Click", { name });
}

export function nextPage(page: OnboardingPage): void {
  const index = ONBOARDING_FLOW.indexOf(page);
  const next = ONBOARDING_FLOW[index + 1];
  if (next) goToOnboardingPage(next);
}

const orNull = (text: string) => (text.trim() === "" ? null : text.trim());

/**
 * Stores the user and the preferences of the onboarding, in parallel. The user keeps what the onboarding
 * does not set — its word counters, its streak and any other field — so going through the onboarding
 * again never wipes what was counted.
 */
export async function submitOnboarding(): Promise<void> {
  const state = getState();
  const onboarding = state.onboarding;
  const { aiTranscription, aiPostProcessing, agentMode } = state.settings;
  setOnboardingField("submitting", true);
  try {
    const now = new Date().toISOString();
    const userWrite = updateUser((user) => {
      Object.assign(user, {
        id: currentUserId(),
        createdAt: now,
        updatedAt: now,
        name: onboarding.name.trim(),
        title: orNull(onboarding.title),
        company: orNull(onboarding.company),
        bio: null,
        onboardedAt: null,
        timezone: null,
        preferredMicrophone: null,
        onboarded: false,
        preferredLanguage: resolveUiLocale(),
        playInteractionChime: true,
        hasFinishedTutorial: false,
        hasMigratedPreferredMicrophone: true,
        cohort: "2025-02-a",
        stylingMode: "manual",
        activeToneIds: ["default", "email", "verbatim"],
        selectedToneId: "default",
        referralSource: orNull(onboarding.referralSource),
      });
    }, SUBMIT_USER_FAILED);
    const local = aiTranscription.mode === "local";
    const prefsWrite = updatePreferences((prefs) => {
      Object.assign(prefs, {
        userId: currentUserId(),
        transcriptionMode: aiTranscription.mode || "local",
        transcriptionApiKeyId: aiTranscription.mode === "api" ? aiTranscription.selectedApiKeyId : null,
        transcriptionDevice: local ? aiTranscription.device : null,
        transcriptionModelSize: local ? aiTranscription.modelSize : null,
        gpuEnumerationEnabled: local ? aiTranscription.gpuEnumerationEnabled : false,
        postProcessingMode: aiPostProcessing.mode,
        postProcessingApiKeyId: aiPostProcessing.mode === "api" ? aiPostProcessing.selectedApiKeyId : null,
        agentMode: agentMode.mode,
        agentModeApiKeyId: agentMode.mode === "api" ? agentMode.selectedApiKeyId : null,
        openclawGatewayUrl: agentMode.mode === "openclaw" ? agentMode.openclawGatewayUrl : null,
        openclawToken: agentMode.mode === "openclaw" ? agentMode.openclawToken : null,
        postProcessingOllamaUrl: null,
        postProcessingOllamaModel: null,
        activeToneId: null,
        gotStartedAt: null,
        remoteTargetDeviceId: null,
        remoteReceiverPort: null,
        translationTargetLanguage: null,
        lastSeenFeature: "agent-mode",
        isEnterprise: state.isEnterprise,
        preferredMicrophone: orNull(onboarding.preferredMicrophone ?? ""),
        ignoreUpdateDialog: false,
        incognitoModeEnabled: false,
        incognitoModeIncludeInStats: false,
        realtimeOutputEnabled: false,
        remoteOutputEnabled: false,
        remoteReceiverAutoStart: false,
        translationEnabled: false,
        dictationPillVisibility: "persistent",
        dictationAudioDim: 1,
      });
    });
    const [userResult] = await Promise.allSettled([userWrite, prefsWrite]);
    if (userResult.status === "fulfilled") {
      const stored = currentUserOf(getState());
      if (stored) setOnboardingField("name", stored.name);
    }
  } finally {
    setOnboardingField("submitting", false);
  }
}

/** Finish: the user is onboarded, start at log-on is on, and confetti falls. Answers whether it worked. */
export async function finishOnboarding(): Promise<boolean> {
  if (!currentUserOf(getState())) {
    showErrorSnackbar(USER_NOT_FOUND);
    return false;
  }
  for (const flag of CHECKLIST_FLAGS) removeLocalValue(flag);
  try {
    await updateUser((user) => {
      const now = new Date().toISOString();
      user.updatedAt = now;
      user.onboardedAt = now;
      user.onboarded = true;
      user.hasFinishedTutorial = true;
    }, FINISH_FAILED);
  } catch {
    return false;
  }
  try {
    await invokeCommand("plugin:autostart|enable", {});
  } catch (error) {
    log.error("Failed to enable start at log-on:", error);
    showErrorSnackbar(typeof error === "string" ? error : errorText(error));
    return false;
  }
  fireConfetti();
  log.info("Finished onboarding");
  return true;
}

/** The first dictation combination: the saved one, else the platform's. */
export function dictationCombo(): string[] {
  return getHotkeyCombos(getState(), "dictate")[0] ?? [];
}
