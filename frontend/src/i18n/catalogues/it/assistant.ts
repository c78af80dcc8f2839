// Italian texts of src/i18n/texts/assistant.ts, keyed by their ids in its order.
export const TEXTS: Readonly<Record<string, string>> = {
  "new_conversation": "Nuova conversazione",
  "paste_text": "Incolla testo",
  "read_screen_context": "Leggi il contesto dello schermo",
  "end_conversation": "Termina conversazione",
  "run_terminal_command": "Esegui comando da terminale",
};
