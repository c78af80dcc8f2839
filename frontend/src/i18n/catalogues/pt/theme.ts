// European Portuguese texts of src/i18n/texts/theme.ts, keyed by their ids in its order.
export const TEXTS: Readonly<Record<string, string>> = {
  "signal": "Signal",
  "ember": "Ember",
  "signal_violet_on_blue_black_applies_to_the_dictation_pill_to": "Signal — violeta sobre azul-escuro. Também se aplica à pílula de ditado.",
  "ember_burnt_orange_on_warm_charcoal_applies_to_the_dictation": "Ember — laranja queimado sobre carvão quente. Também se aplica à pílula de ditado.",
};
