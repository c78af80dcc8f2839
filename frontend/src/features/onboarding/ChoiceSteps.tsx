// "Set up transcription" and "Set up post-processing": how speech becomes text, and whether it is
// rewritten, each with the API key it uses.
import { Box, Stack } from "@mui/material";
import type { ReactNode } from "react";
import { Message, useText } from "../../i18n/Message";
import { defineMessage } from "../../i18n/messageId";
import { SavedSelect } from "../../kit/SavedControls";
import { useClientState } from "../../state/store";
import type { PostProcessingMode } from "../../types/records";
import { setPostProcessingApiKeyId, setPostProcessingMode, setTranscriptionApiKeyId, setTranscriptionMode } from "../user/setters";

const NO_KEY = "__none__";

function KeySelect({ value, onSave, label }: { value: string | null; onSave: (id: string | null) => Promise<unknown>; label: string }) {
  const keys = useClientState((s) => Object.values(s.apiKeyById));
  const t = useText();
  return (
    <SavedSelect
      label={label}
      value={value && keys.some((k) => k.id === value) ? value : NO_KEY}
      minWidth={260}
      onSave={(id) => onSave(id === NO_KEY ? null : id)}
      options={[
        { value: NO_KEY, label: t("No API key selected") },
        ...keys.map((k) => ({ value: k.id, label: `${k.name} (${k.provider})` })),
      ]}
    />
  );
}

export function TranscriptionForm() {
  const t = useText();
  const choice = useClientState((s) => s.settings.aiTranscription);
  return (
    <Stack spacing={2} data-testid="transcription-form">
      <SavedSelect
        label={t("Transcription")}
        value={choice.mode === "api" ? "api" : "local"}
        minWidth={260}
        onSave={(mode) => setTranscriptionMode(mode)}
        options={[
          { value: "local", label: <Message descriptor={defineMessage("On this computer")} /> },
          { value: "api", label: <Message descriptor={defineMessage("Through an API key")} /> },
        ]}
      />
      {choice.mode === "api" && <KeySelect label={t("API key")} value={choice.selectedApiKeyId} onSave={setTranscriptionApiKeyId} />}
    </Stack>
  );
}

export function PostProcessingForm() {
  const t = useText();
  const choice = useClientState((s) => s.settings.aiPostProcessing);
  return (
    <Stack spacing={2} data-testid="post-processing-form">
      <SavedSelect<PostProcessingMode>
        label={t("Post-processing")}
        value={choice.mode === "api" ? "api" : "none"}
        minWidth={260}
        onSave={(mode) => setPostProcessingMode(mode)}
        options={[
          { value: "none", label: <Message descriptor={defineMessage("Off: paste the transcript as spoken")} /> },
          { value: "api", label: <Message descriptor={defineMessage("Through an API key")} /> },
        ]}
      />
      {choice.mode === "api" && <KeySelect label={t("API key")} value={choice.selectedApiKeyId} onSave={setPostProcessingApiKeyId} />}
    </Stack>
  );
}

/** The picture beside the pages without a card of their own. */
export function Illustration({ children }: { children?: ReactNode }) {
  return (
    <Box
      aria-hidden
      sx={{
        width: "100%",
        maxWidth: 400,
        aspectRatio: "1",
        borderRadius: 4,
        background: "radial-gradient(circle at 30% 30%, rgba(59,130,246,0.55), transparent 60%), radial-gradient(circle at 70% 70%, rgba(255,159,28,0.45), transparent 55%)",
        display: "flex",
        alignItems: "center",
        justifyContent: "center",
      }}
    >
      {children}
    </Box>
  );
}
