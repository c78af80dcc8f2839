// The English catalogue. Each entry is keyed by the id of the text a view writes; the catalogue's own text is
// what an English reader sees, which for a few ids is a corrected wording of the view's text.
//
// The texts live in src/i18n/texts/, one module per page or area, each exporting `TEXTS`; every module
// there joins the catalogue, so pages built side by side never edit one list.
import { messageIdOf } from "../messageId";

export type MessageCatalogue = Readonly<Record<string, string>>;

const TEXT_MODULES = import.meta.glob<readonly string[]>("../texts/*.ts", { eager: true, import: "TEXTS" });

/** Texts whose English catalogue wording is the view's own, in the order of their modules. */
export const TEXTS_BY_MODULE: Readonly<Record<string, readonly string[]>> = Object.fromEntries(
  Object.entries(TEXT_MODULES)
    .sort(([a], [b]) => a.localeCompare(b))
    .map(([path, texts]) => [path.replace(/^.*\/(.*)\.ts$/, "$1"), texts]),
);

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
  ...Object.fromEntries(
    Object.values(TEXTS_BY_MODULE)
      .flat()
      .map((text) => [messageIdOf(text), text]),
  ),
  ...CORRECTED,
});

export const CORRECTED_IDS: readonly string[] = Object.keys(CORRECTED);

/** Ids that no catalogue holds, so their views show the English text in every locale. */
export const UNCATALOGUED_IDS: readonly string[] = ["theme"];
