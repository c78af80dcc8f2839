// The local user and its preferences in the client store: loading them, and the only way to change them.
// Saves of each record run one after another, so an earlier save can never land after a later one, and
// every change starts from the record as the previous save left it.
import dayjs from "dayjs";
import { getLogger } from "../../bridge/logger";
import { getUserPreferencesRepository, getUserRepository } from "../../repos/userRepository";
import { LOCAL_USER_ID, type ClientState } from "../../state/clientState";
import { showErrorSnackbar } from "../../state/notices";
import { currentUserId, currentUserIdOf } from "../../state/session";
import type { PreferenceChoices } from "../../state/settings";
import { getState } from "../../state/store";
import { putPreferences as storePreferences, putUser } from "../../state/user";
import { windowKind } from "../../state/windowKind";
import type { User, UserPreferences } from "../../types/records";
import { isGpuDevice, normaliseDevice } from "./normalise";
import { userWriteGate } from "./userWriteGate";

const log = getLogger();

export const DEFAULT_PREFERENCES_FAILURE = "Failed to save AI preferences. Please try again.";
export const OVERLAY_SAVE_REFUSED = "Only the main window saves the user and its preferences";

export function defaultPreferences(): UserPreferences {
  return {
    userId: LOCAL_USER_ID,
    transcriptionMode: "local",
    transcriptionApiKeyId: null,
    transcriptionDevice: null,
    transcriptionModelSize: null,
    gpuEnumerationEnabled: false,
    postProcessingMode: "none",
    postProcessingApiKeyId: null,
    postProcessingOllamaUrl: null,
    postProcessingOllamaModel: null,
    activeToneId: null,
    gotStartedAt: null,
    agentMode: null,
    agentModeApiKeyId: null,
    openclawGatewayUrl: null,
    openclawToken: null,
    lastSeenFeature: null,
    isEnterprise: false,
    preferredMicrophone: null,
    ignoreUpdateDialog: false,
    incognitoModeEnabled: false,
    incognitoModeIncludeInStats: false,
    dictationPillVisibility: "while_active",
    realtimeOutputEnabled: false,
    remoteOutputEnabled: false,
    remoteTargetDeviceId: null,
    remoteReceiverPort: null,
    remoteReceiverAutoStart: false,
    dictationAudioDim: 1,
    translationTargetLanguage: null,
    translationEnabled: false,
  };
}

/** The default local user of a new installation, not yet saved. */
export function newDefaultLocalUser(): User {
  const now = new Date().toISOString();
  return {
    id: LOCAL_USER_ID,
    createdAt: now,
    updatedAt: now,
    name: "",
    bio: null,
    company: null,
    title: null,
    onboarded: true,
    onboardedAt: now,
    timezone: null,
    preferredMicrophone: null,
    preferredLanguage: null,
    wordsThisMonth: 0,
    wordsThisMonthMonth: null,
    wordsTotal: 0,
    playInteractionChime: true,
    hasFinishedTutorial: true,
    hasMigratedPreferredMicrophone: false,
    cohort: null,
    stylingMode: null,
    selectedToneId: null,
    activeToneIds: null,
  };
}

/** The default local user, saved (a failed save is only logged: the default is used anyway). */
export async function createDefaultLocalUser(): Promise<User> {
  const user = newDefaultLocalUser();
  try {
    await userWriteGate.run(() => getUserRepository().setMyUser(user));
  } catch (error) {
    log.warning("Failed to persist default local user:", error);
  }
  return user;
}

function serialQueue() {
  let tail: Promise<unknown> = Promise.resolve();
  return <T>(job: () => Promise<T>): Promise<T> => {
    const run = tail.then(job, job);
    tail = run.catch(() => undefined);
    return run;
  };
}

const userQueue = serialQueue();
const preferencesQueue = serialQueue();

// True while the store's user is not known to match the stored one (the last read failed, or nothing has
// been read yet). Such a user is never written back: the stored user is read again first.
let storedUserUnconfirmed = true;

export function currentUserOf(state: ClientState): User | null {
  return state.userById[currentUserIdOf(state)] ?? null;
}

/** The settings slice's choices as the preferences state them. */
export function choicesOfPreferences(prefs: UserPreferences): PreferenceChoices {
  const device = normaliseDevice(prefs.transcriptionDevice);
  return {
    aiTranscription: {
      mode: prefs.transcriptionMode || "local",
      selectedApiKeyId: prefs.transcriptionApiKeyId ?? null,
      device,
      modelSize: prefs.transcriptionModelSize || "tiny",
      gpuEnumerationEnabled: prefs.gpuEnumerationEnabled ?? isGpuDevice(device),
    },
    aiPostProcessing: { mode: prefs.postProcessingMode || "none", selectedApiKeyId: prefs.postProcessingApiKeyId ?? null },
    agentMode: {
      mode: prefs.agentMode || "none",
      selectedApiKeyId: prefs.agentModeApiKeyId ?? null,
      openclawGatewayUrl: prefs.openclawGatewayUrl ?? null,
      openclawToken: prefs.openclawToken ?? null,
    },
  };
}

function putPreferences(prefs: UserPreferences | null): void {
  storePreferences(prefs, prefs ? choicesOfPreferences(prefs) : null);
}

// The overlays show the main window's copy of the user and the preferences; saving it from there could
// write an outdated copy over the stored one.
function refusedOutsideMain(): Promise<never> | null {
  if (windowKind() === "main") return null;
  log.warning(OVERLAY_SAVE_REFUSED);
  return Promise.reject(new Error(OVERLAY_SAVE_REFUSED));
}

/** Changes the current user in the store at once and saves it; a failed save puts the old user back. */
export function updateUser(mutation: (user: User) => void, failureText: string): Promise<void> {
  const refused = refusedOutsideMain();
  if (refused) return refused;
  return userQueue(async () => {
    let previous = currentUserOf(getState());
    if (!previous || storedUserUnconfirmed) {
      // Never write over a stored user that has not been read: read it first, and give up if that fails.
      let stored: User | null;
      try {
        stored = await getUserRepository().getMyUser();
      } catch (error) {
        log.error("Failed to update user:", error);
        showErrorSnackbar(failureText);
        throw error;
      }
      storedUserUnconfirmed = false;
      if (stored) {
        previous = stored;
      } else {
        log.info("updateUser: no user in state, creating default local user");
        previous = newDefaultLocalUser();
      }
      putUser(previous);
    }
    const next = structuredClone(previous);
    next.updatedAt = new Date().toISOString();
    mutation(next);
    putUser(next);
    try {
      await userWriteGate.run(async () => {
        log.verbose(`Saving user (id=${next.id})`);
        await getUserRepository().setMyUser(next);
        log.verbose("User saved successfully");
      });
    } catch (error) {
      log.error("Failed to update user:", error);
      putUser(previous);
      showErrorSnackbar(failureText);
      throw error;
    }
  });
}

/** Saves the preferences changed by the mutation; the store takes the answer once the save has landed. */
export function updatePreferences(
  mutation: (prefs: UserPreferences) => void,
  failureText: string = DEFAULT_PREFERENCES_FAILURE,
): Promise<void> {
  const refused = refusedOutsideMain();
  if (refused) return refused;
  return preferencesQueue(async () => {
    let base = getState().userPrefs;
    if (!base) {
      try {
        base = await getUserPreferencesRepository().getUserPreferences();
      } catch (error) {
        log.error("Failed to load existing preferences before update:", error);
        showErrorSnackbar(failureText);
        throw error;
      }
    }
    const next = structuredClone(base ?? defaultPreferences());
    next.userId = currentUserId();
    mutation(next);
    let saved: UserPreferences;
    try {
      log.verbose(`Saving user preferences (userId=${next.userId})`);
      saved = await getUserPreferencesRepository().setUserPreferences(next);
    } catch (error) {
      log.error("Failed to update user preferences:", error);
      showErrorSnackbar(failureText);
      throw error;
    }
    putPreferences(saved);
    log.verbose("User preferences saved successfully");
  });
}

/** Loads the user and the preferences into the store. */
export async function refreshUserAndPreferences(): Promise<void> {
  try {
    await userWriteGate.idle();
    log.verbose("Refreshing current user and preferences");
    const generation = userWriteGate.generation;
    // The preferences are read in turn with their saves, so a read never overtakes a save.
    const [userResult, prefsResult] = await Promise.allSettled([
      getUserRepository().getMyUser(),
      preferencesQueue(() => getUserPreferencesRepository().getUserPreferences()),
    ]);

    const hasUser = userResult.status === "fulfilled" && userResult.value !== null;
    if (userWriteGate.generation !== generation || userWriteGate.busy) {
      // A save began while reading: the store already holds the newer user.
    } else if (userResult.status === "fulfilled") {
      storedUserUnconfirmed = false;
      putUser(userResult.value ?? (await createDefaultLocalUser()));
    } else {
      log.warning("Failed to refresh user:", userResult.reason);
      // The stored user could not be read. Keep what the store has; without anything, show the default
      // user, but save nothing until the stored user has been read.
      if (!currentUserOf(getState())) {
        storedUserUnconfirmed = true;
        putUser(newDefaultLocalUser());
      }
    }

    let hasPrefs: string;
    if (prefsResult.status === "fulfilled") {
      putPreferences(prefsResult.value);
      hasPrefs = String(prefsResult.value !== null);
    } else {
      log.warning("Failed to refresh user preferences:", prefsResult.reason);
      hasPrefs = "unavailable";
    }
    log.verbose(`User refreshed (hasUser=${hasUser}, hasPrefs=${hasPrefs})`);
  } catch (error) {
    log.error("Failed to refresh user:", error);
  }
}

function localMonthKey(): string {
  return dayjs().format("YYYY-MM");
}

export async function addWordsToCounters(count: number): Promise<void> {
  if (!(count > 0)) return;
  await updateUser((user) => {
    const month = localMonthKey();
    if (user.wordsThisMonthMonth !== month) {
      user.wordsThisMonth = 0;
      user.wordsThisMonthMonth = month;
    }
    user.wordsThisMonth += count;
    user.wordsTotal += count;
  }, "Failed to update usage metrics. Please try again.");
}

export async function recordDictationStreak(): Promise<void> {
  const user = currentUserOf(getState());
  const today = dayjs().format("YYYY-MM-DD");
  if (!user || user.streakRecordedAt === today) return;
  await updateUser((draft) => {
    // Checked again here: another recording may have recorded today in the meantime.
    const now = dayjs();
    const day = now.format("YYYY-MM-DD");
    if (draft.streakRecordedAt === day) return;
    const yesterday = now.subtract(1, "day").format("YYYY-MM-DD");
    draft.streak = draft.streakRecordedAt === yesterday ? (draft.streak ?? 0) + 1 : 1;
    draft.streakRecordedAt = day;
  }, "Failed to update streak. Please try again.");
}

/** Moves an older microphone choice from the user into the preferences, once. */
export async function migratePreferredMicrophone(): Promise<void> {
  const user = currentUserOf(getState());
  if (!user || user.hasMigratedPreferredMicrophone) return;
  const microphone = user.preferredMicrophone;
  if (microphone) {
    await updatePreferences((prefs) => {
      prefs.preferredMicrophone = microphone;
    }, "Failed to migrate microphone preference.");
  }
  await updateUser((draft) => {
    draft.hasMigratedPreferredMicrophone = true;
  }, "Failed to mark microphone as migrated.");
}

/** Test hook: forget what this module knows of the stored user. */
export function resetUserActionsForTests(): void {
  storedUserUnconfirmed = true;
}
