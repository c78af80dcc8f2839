// German texts of src/i18n/texts/home.ts, under their ids.
export const TEXTS: Readonly<Record<string, string>> = {
  "welcome_back_name": "Willkommen zurück, {name}",
  "welcome_back": "Willkommen zurück",
  "press_your_hotkey_to_dictate_anywhere": "Drücken Sie Ihren Hotkey, um überall zu diktieren",
  "words_this_month": "Wörter im Monat",
  "words_total": "Wörter insgesamt",
  "day_streak": "Tage in Folge",
  "wpm_wpm": "{wpm} WPM",
  "multiplier_x_faster_than_typing": "{multiplier}× schneller als Tippen",
  "average_words_per_minute_across_your_last_count_count_plural": "Durchschnittliche Wörter pro Minute über {count, plural, one {Ihr letztes Diktat} other {Ihre letzten # Diktate}}. Verglichen mit einer mittleren Tippgeschwindigkeit von 40 WPM.",
  "recent_transcriptions": "Letzte Transkriptionen",
  "view_all": "Alle anzeigen",
  "no_transcriptions_yet": "Noch keine Transkriptionen.",
};
