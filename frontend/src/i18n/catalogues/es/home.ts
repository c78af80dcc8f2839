// Spanish texts of src/i18n/texts/home.ts, under their ids.
export const TEXTS: Readonly<Record<string, string>> = {
  "welcome_back_name": "Hola de nuevo, {name}",
  "welcome_back": "Hola de nuevo",
  "press_your_hotkey_to_dictate_anywhere": "Pulsa tu atajo para dictar en cualquier lugar",
  "words_this_month": "Palabras este mes",
  "words_total": "Palabras en total",
  "day_streak": "Días seguidos",
  "wpm_wpm": "{wpm} PPM",
  "multiplier_x_faster_than_typing": "{multiplier}× más rápido que escribir",
  "average_words_per_minute_across_your_last_count_count_plural": "Media de palabras por minuto en {count, plural, one {tu último dictado} other {tus últimos # dictados}}. Comparado con una velocidad de escritura mediana de 40 PPM.",
  "recent_transcriptions": "Transcripciones recientes",
  "view_all": "Ver todo",
  "no_transcriptions_yet": "Aún no hay transcripciones.",
};
