// French texts of src/i18n/texts/assistant.ts, under their ids.
export const TEXTS: Readonly<Record<string, string>> = {
  "new_conversation": "Nouvelle conversation",
  "paste_text": "Coller du texte",
  "read_screen_context": "Lire le contexte de l’écran",
  "end_conversation": "Terminer la conversation",
  "run_terminal_command": "Exécuter une commande de terminal",
};
