// French texts of src/i18n/texts/theme.ts, under their ids.
export const TEXTS: Readonly<Record<string, string>> = {
  "signal": "Signal",
  "ember": "Ember",
  "signal_violet_on_blue_black_applies_to_the_dictation_pill_to": "Signal — violet sur bleu-noir. S’applique aussi à la pastille de dictée.",
  "ember_burnt_orange_on_warm_charcoal_applies_to_the_dictation": "Ember — orange brûlé sur anthracite chaud. S’applique aussi à la pastille de dictée.",
};
