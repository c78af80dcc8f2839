// French texts of src/i18n/texts/overlays.ts, under their ids.
export const TEXTS: Readonly<Record<string, string>> = {
  "previous_tone": "Ton précédent",
  "next_tone": "Ton suivant",
  "you_can_also_tap": "Ou appuyez brièvement sur",
  "click_to_dictate": "Cliquez pour dicter",
  "type_instead": "Saisir plutôt",
  "tonename_is_your_only_active_tone_add_more_tones_from_the_to": "« {toneName} » est votre seul ton actif. Ajoutez-en d’autres depuis la page Tone.",
};
