// Store changes of the user and the preferences.
import type { User, UserPreferences } from "../types/records";
import type { PreferenceChoices } from "./settings";
import { updateState } from "./store";

export function putUser(user: User): void {
  updateState((state) => {
    state.userById[user.id] = user;
  });
}

/** The preferences, with the settings slice's choices following them (none without preferences). */
export function putPreferences(prefs: UserPreferences | null, choices: PreferenceChoices | null): void {
  updateState((state) => {
    state.userPrefs = prefs;
    if (!choices) return;
    Object.assign(state.settings.aiTranscription, choices.aiTranscription);
    Object.assign(state.settings.aiPostProcessing, choices.aiPostProcessing);
    Object.assign(state.settings.agentMode, choices.agentMode);
  });
}
