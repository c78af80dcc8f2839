// Spanish texts of src/i18n/texts/assistant.ts, under their ids.
export const TEXTS: Readonly<Record<string, string>> = {
  "new_conversation": "Nueva conversación",
  "paste_text": "Pegar texto",
  "read_screen_context": "Leer el contexto de pantalla",
  "end_conversation": "Terminar la conversación",
  "run_terminal_command": "Ejecutar un comando de terminal",
};
