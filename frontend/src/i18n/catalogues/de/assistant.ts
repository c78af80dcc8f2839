// German texts of src/i18n/texts/assistant.ts, under their ids.
export const TEXTS: Readonly<Record<string, string>> = {
  "new_conversation": "Neue Unterhaltung",
  "paste_text": "Text einfügen",
  "read_screen_context": "Bildschirmkontext lesen",
  "end_conversation": "Unterhaltung beenden",
  "run_terminal_command": "Terminalbefehl ausführen",
};
