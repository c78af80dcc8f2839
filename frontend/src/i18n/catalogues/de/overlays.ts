// German texts of src/i18n/texts/overlays.ts, under their ids.
export const TEXTS: Readonly<Record<string, string>> = {
  "previous_tone": "Vorheriger Tone",
  "next_tone": "Nächster Tone",
  "you_can_also_tap": "Oder kurz drücken:",
  "click_to_dictate": "Zum Diktieren klicken",
  "type_instead": "Stattdessen tippen",
  "tonename_is_your_only_active_tone_add_more_tones_from_the_to": "„{toneName}“ ist Ihr einziger aktiver Tone. Fügen Sie auf der Seite „Tone“ weitere hinzu.",
};
