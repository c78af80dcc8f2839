// Values derived from the user and the preferences, and the hooks through which views read them.
import { useClientState } from "../../state/store";
import type { ClientState } from "../../state/clientState";
import { resolveUiLocale } from "../../i18n/locale";
import { currentUserOf } from "./userActions";

export const GOT_STARTED_WINDOW_MS = 120_000;

export const selectCurrentUser = currentUserOf;
export const selectOnboarded = (state: ClientState) => currentUserOf(state)?.onboarded ?? false;
export const selectDictationAllowed = (state: ClientState) =>
  selectOnboarded(state) || state.onboarding.dictationOverrideEnabled;
export const selectUserName = (state: ClientState) => currentUserOf(state)?.name.trim() ?? "";
export const selectPreferredMicrophone = (state: ClientState) => state.userPrefs?.preferredMicrophone ?? null;
export const selectPrimaryDictationLanguage = (state: ClientState) =>
  currentUserOf(state)?.preferredLanguage || resolveUiLocale();
export function selectGotStartedRecently(state: ClientState, now: number = Date.now()): boolean {
  const at = state.userPrefs?.gotStartedAt;
  return at != null && now - at < GOT_STARTED_WINDOW_MS;
}

export const useCurrentUser = () => useClientState(selectCurrentUser);
export const useOnboarded = () => useClientState(selectOnboarded);
export const useUserPreferences = () => useClientState((s) => s.userPrefs);
