// The dictation language of a recording: the hotkey's or the user's choice, checked against the list.
import { invokeCommand } from "../../bridge";
import type { ClientState } from "../../state/clientState";
import { currentUserOf } from "../user/userActions";
import { resolveUiLocale } from "../../i18n/locale";
import { KEYBOARD_LAYOUT_CODE, normaliseDictationLanguage } from "./languages";


/** A listed code as it is, else its base when listed; fails with "Unsupported dictation language: " + code. */
export const validateDictationLanguage = normaliseDictationLanguage;

export async function resolveDictationLanguage(state: ClientState): Promise<string> {
  let code = state.dictationLanguageOverride || currentUserOf(state)?.preferredLanguage || resolveUiLocale();
  if (code === KEYBOARD_LAYOUT_CODE) {
    try {
      code = await invokeCommand("get_keyboard_language");
    } catch (error) {
      console.error("Failed to get keyboard language:", error);
      code = "en";
    }
  }
  return validateDictationLanguage(code);
}

/** The part before the first "-": what batch transcribers are given ("pt-BR" → "pt"). */
export function baseLanguage(code: string): string {
  return code.split("-")[0];
}

