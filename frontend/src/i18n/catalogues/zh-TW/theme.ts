// Traditional Chinese (Taiwan) texts of the theme area, keyed by the ids of the English module of the same name.
export const TEXTS: Readonly<Record<string, string>> = {
  "signal": "Signal",
  "ember": "Ember",
  "signal_violet_on_blue_black_applies_to_the_dictation_pill_to": "Signal — 藍黑底配紫羅蘭色。也會套用到聽寫浮動條。",
  "ember_burnt_orange_on_warm_charcoal_applies_to_the_dictation": "Ember — 暖炭灰底配焦橙色。也會套用到聽寫浮動條。",
};
