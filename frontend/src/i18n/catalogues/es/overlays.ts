// Spanish texts of src/i18n/texts/overlays.ts, under their ids.
export const TEXTS: Readonly<Record<string, string>> = {
  "previous_tone": "Tono anterior",
  "next_tone": "Tono siguiente",
  "you_can_also_tap": "O pulsa brevemente",
  "click_to_dictate": "Haz clic para dictar",
  "type_instead": "Escribir en su lugar",
  "tonename_is_your_only_active_tone_add_more_tones_from_the_to": "«{toneName}» es tu único tono activo. Añade más desde la página Tone.",
};
