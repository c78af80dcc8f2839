// Texts of the home page.
export const TEXTS: readonly string[] = [
  "Welcome back, {name}",
  "Welcome back",
  "Press your hotkey to dictate anywhere",
  "Words this month",
  "Words total",
  "Day streak",
  "{wpm} WPM",
  "{multiplier}x faster than typing",
  "Average words per minute across your last {count} {count, plural, one {dictation} other {dictations}}. Compared against a median typing speed of 40 WPM.",
  "Recent transcriptions",
  "View all",
  "No transcriptions yet.",
];
