// The English catalogue. Each entry is keyed by the id of the text a view writes; the catalogue's own text is
// what an English reader sees, which for a few ids is a corrected wording of the view's text.
import { messageIdOf } from "../messageId";

export type MessageCatalogue = Readonly<Record<string, string>>;

/** Texts whose English catalogue wording is the view's own. */
const TEXTS: readonly string[] = [
  // dashboard navigation and page titles
  "Home",
  "History",
  "Transcription",
  "Translation",
  "Tone",
  "Vocabulary",
  "Chats",
  "Apps",
  "Settings",
  "Update ready",
  // welcome page
  "Dictate anywhere on your desktop.",
  "Get started",
  "I already have an account",
  // error pages
  "404 - page not found",
  "Something went wrong.",
  "Something went wrong:",
  "Return home",
  // shared words
  "Cancel",
  "Close",
  "Loading…",
  "Sign in",
  "Onboarding",
  "Active receiver: {name}",
  "{count} {count, plural, one {transcription} other {transcriptions}}",
  "The tones you keep to hand, and which one is speaking right now. Switch between them using the {hotkey} hotkey.",
];

/** Ids whose English catalogue text differs from the text written in the view. */
const CORRECTED: Readonly<Record<string, string>> = {
  api_key: "API key",
  app_paste_bindings: "App paste bindings",
  cancel_transcription: "Cancel transcription",
  different_applications_use_different_keyboard_shortcuts_for:
    "Different applications use different keyboard shortcuts for pasting. Select the keybind that works best for this app.",
  model_size: "Model Size",
  paste_keybind: "Paste Keybind",
  privacy_policy: "Privacy policy",
  terms_conditions: "Terms & conditions",
  thinking: "Thinking",
  type_a_message: "Type a message...",
  unknown: "Unknown",
};

export const en: MessageCatalogue = Object.freeze({
  ...Object.fromEntries(TEXTS.map((text) => [messageIdOf(text), text])),
  ...CORRECTED,
});

export const CORRECTED_IDS: readonly string[] = Object.keys(CORRECTED);
