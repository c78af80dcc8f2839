// Texts of the overlay windows: the pill and the toast.
export const TEXTS: readonly string[] = [
  "Previous tone",
  "Next tone",
  "You can also tap",
  "Click to dictate",
  "Type instead",
  '"{toneName}" is your only active tone. Add more tones from the Tone page.',
];
