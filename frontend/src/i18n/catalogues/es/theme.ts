// Spanish texts of src/i18n/texts/theme.ts, under their ids.
export const TEXTS: Readonly<Record<string, string>> = {
  "signal": "Signal",
  "ember": "Ember",
  "signal_violet_on_blue_black_applies_to_the_dictation_pill_to": "Signal: violeta sobre negro azulado. También se aplica a la píldora de dictado.",
  "ember_burnt_orange_on_warm_charcoal_applies_to_the_dictation": "Ember: naranja tostado sobre carbón cálido. También se aplica a la píldora de dictado.",
};
