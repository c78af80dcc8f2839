// Brazilian Portuguese texts of src/i18n/texts/home.ts, keyed by their ids in its order.
export const TEXTS: Readonly<Record<string, string>> = {
  "welcome_back_name": "Bem-vindo de volta, {name}",
  "welcome_back": "Bem-vindo de volta",
  "press_your_hotkey_to_dictate_anywhere": "Pressione seu atalho para ditar em qualquer lugar",
  "words_this_month": "Palavras do mês",
  "words_total": "Total de palavras",
  "day_streak": "Dias seguidos",
  "wpm_wpm": "{wpm} PPM",
  "multiplier_x_faster_than_typing": "{multiplier}x mais rápido que digitar",
  "average_words_per_minute_across_your_last_count_count_plural": "Média de palavras por minuto {count, plural, =1 {no seu último ditado} other {nos seus últimos {count} ditados}}. Comparado a uma velocidade mediana de digitação de 40 PPM.",
  "recent_transcriptions": "Transcrições recentes",
  "view_all": "Ver tudo",
  "no_transcriptions_yet": "Nenhuma transcrição ainda.",
};
