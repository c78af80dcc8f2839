// The two language lists of the pages: the translation list, and the dictation-language list, which puts
// "Keyboard layout" (the focused window's keyboard language at dictation time) before it.
import { dictationLanguageNames, dictationLanguageOptions, KEYBOARD_LAYOUT_CODE } from "../language/languages";

export const translationOptions = dictationLanguageOptions;

/** A code's name in the translation list, else the code itself. */
export const translationNameOf = (code: string) => translationOptions.find((o) => o.code === code)?.name ?? code;

/** The base codes: every listed code but "auto" and the regional ones. */
export const isPlainLanguage = (code: string) => Object.prototype.hasOwnProperty.call(dictationLanguageNames, code);

/** Whether rewriting should be on for good results with this dictation language. */
export const languageWantsRewriting = (code: string) => code !== KEYBOARD_LAYOUT_CODE && !isPlainLanguage(code);

export { KEYBOARD_LAYOUT_CODE };
