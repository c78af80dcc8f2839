// Italian texts of src/i18n/texts/overlays.ts, keyed by their ids in its order.
export const TEXTS: Readonly<Record<string, string>> = {
  "previous_tone": "Tono precedente",
  "next_tone": "Tono successivo",
  "you_can_also_tap": "Oppure premi",
  "click_to_dictate": "Fai clic per dettare",
  "type_instead": "Scrivi",
  "tonename_is_your_only_active_tone_add_more_tones_from_the_to": "\"{toneName}\" è il tuo unico tono attivo. Aggiungi altri toni dalla pagina Tone.",
};
