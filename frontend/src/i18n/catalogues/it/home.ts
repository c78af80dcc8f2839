// Italian texts of src/i18n/texts/home.ts, keyed by their ids in its order.
export const TEXTS: Readonly<Record<string, string>> = {
  "welcome_back_name": "Bentornato, {name}",
  "welcome_back": "Bentornato",
  "press_your_hotkey_to_dictate_anywhere": "Premi il tasto rapido per dettare ovunque",
  "words_this_month": "Parole del mese",
  "words_total": "Parole totali",
  "day_streak": "Giorni di fila",
  "wpm_wpm": "{wpm} WPM",
  "multiplier_x_faster_than_typing": "{multiplier}x più veloce che digitare",
  "average_words_per_minute_across_your_last_count_count_plural": "Media di parole al minuto {count, plural, one {nell'ultima dettatura} other {nelle ultime {count} dettature}}. Confrontata con una velocità di digitazione mediana di 40 WPM.",
  "recent_transcriptions": "Trascrizioni recenti",
  "view_all": "Vedi tutto",
  "no_transcriptions_yet": "Ancora nessuna trascrizione.",
};
