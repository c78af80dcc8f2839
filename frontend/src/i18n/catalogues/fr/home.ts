// French texts of src/i18n/texts/home.ts, under their ids.
export const TEXTS: Readonly<Record<string, string>> = {
  "welcome_back_name": "Bon retour, {name}",
  "welcome_back": "Bon retour",
  "press_your_hotkey_to_dictate_anywhere": "Appuyez sur votre raccourci pour dicter n’importe où",
  "words_this_month": "Mots ce mois-ci",
  "words_total": "Mots au total",
  "day_streak": "Jours d’affilée",
  "wpm_wpm": "{wpm} mots/min",
  "multiplier_x_faster_than_typing": "{multiplier}× plus rapide que la saisie",
  "average_words_per_minute_across_your_last_count_count_plural": "Moyenne de mots par minute sur {count, plural, one {votre dernière dictée} other {vos # dernières dictées}}. Comparée à une vitesse de frappe médiane de 40 mots/min.",
  "recent_transcriptions": "Transcriptions récentes",
  "view_all": "Tout afficher",
  "no_transcriptions_yet": "Aucune transcription pour l’instant.",
};
