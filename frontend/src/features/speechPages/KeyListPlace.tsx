// Where the forms show the API key list of a context ("transcription" or "post-processing") and hand its
// selection on. The list itself belongs to the providers feature; until it is in, this place stays empty.
// KEY LIST: replace the body with the providers feature's list once it is exported.
import { Box } from "@mui/material";

export type KeyContext = "transcription" | "post-processing";

export function KeyListPlace({ context }: { context: KeyContext; selectedId: string | null; onSelect: (id: string | null) => void; hideOpenRouterSettings?: boolean }) {
  return <Box data-testid={`key-list-${context}`} sx={{ minHeight: 8 }} />;
}
