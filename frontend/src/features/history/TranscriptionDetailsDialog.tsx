// The details of one stored dictation: its recording, the texts of each step, the warnings, the durations,
// and how each step ran. It reads the record live from the store.
import { Box, Button, Dialog, DialogActions, DialogContent, DialogTitle, Stack, Typography } from "@mui/material";
import type { ReactNode } from "react";
import { Message, useText } from "../../i18n/Message";
import { defineMessage, type TextDescriptor } from "../../i18n/messageId";
import { formatDurationMs } from "../../kit/format";
import { RecordingPlayer } from "../../kit/RecordingPlayer";
import { setDetailsDialog, setRetranscribeDialog } from "../../state/history";
import { useClientState } from "../../state/store";
import type { ApiKey, Transcription } from "../../types/records";
import { loadRecording } from "./historyActions";

const MONO = "ui-monospace, SFMono-Regular, Menlo, Consolas, monospace";

const TRANSCRIPTION_MODES: Record<string, TextDescriptor> = {
  api: defineMessage("API"),
  cloud: defineMessage("Rarova Cloud"),
  local: defineMessage("Local"),
};
const POST_PROCESS_MODES: Record<string, TextDescriptor> = {
  api: defineMessage("API"),
  cloud: defineMessage("Rarova Cloud"),
};
// The updates dialog writes the same id in a sentence, in lower case; here it stands alone as a label.
const UNKNOWN = defineMessage("Unknown");
function Unknown() {
  return (
    <Box component="span" sx={{ textTransform: "capitalize" }}>
      <Message descriptor={UNKNOWN} />
    </Box>
  );
}

/** The API key as the dialog names it: its name and "••••" with its last characters. */
export function apiKeyLabel(id: string | null | undefined, keys: Readonly<Record<string, ApiKey>>): string | TextDescriptor {
  if (!id) return defineMessage("None");
  const key = keys[id];
  if (!key) return UNKNOWN;
  const suffix = key.keySuffix?.trim() ?? "";
  return suffix ? `${key.name} (••••${suffix})` : key.name;
}

/** The rewriting prompt with the raw text in it replaced by "<transcript>" (its first occurrence). */
export function promptWithoutTranscript(prompt: string | null | undefined, raw: string | null | undefined): string {
  const text = prompt?.trim() ?? "";
  const transcript = raw?.trim() ?? "";
  return transcript ? text.replace(transcript, () => "<transcript>") : text;
}

export function rawTextOf(record: Transcription): string {
  return record.rawTranscript || record.transcript || "";
}

function Section({ title, children }: { title: ReactNode; children: ReactNode }) {
  return (
    <Box component="section">
      <Typography variant="subtitle2" component="h3" sx={{ fontWeight: 700, mb: 1 }}>
        {title}
      </Typography>
      <Stack spacing={1.25}>{children}</Stack>
    </Box>
  );
}

function Value({ label, value, placeholder, mono }: { label: ReactNode; value: ReactNode; placeholder?: TextDescriptor; mono?: boolean }) {
  const text = typeof value === "string" ? value.trim() : value;
  const empty = text === "" || text === null || text === undefined;
  return (
    <Box>
      <Typography variant="caption" color="text.secondary" sx={{ fontWeight: 600 }}>
        {label}
      </Typography>
      <Box
        sx={{
          mt: 0.25,
          px: 1.25,
          py: 0.75,
          borderRadius: 1,
          bgcolor: "action.hover",
          fontFamily: mono ? MONO : undefined,
          fontSize: mono ? "0.8rem" : "0.875rem",
          whiteSpace: "pre-wrap",
          wordBreak: "break-word",
          color: empty ? "text.secondary" : "text.primary",
        }}
      >
        {empty ? <Message descriptor={placeholder ?? defineMessage("Not provided.")} /> : text}
      </Box>
    </Box>
  );
}

function Described({ value }: { value: string | TextDescriptor }) {
  if (value === UNKNOWN) return <Unknown />;
  return typeof value === "string" ? <>{value}</> : <Message descriptor={value} />;
}

function DetailsBody({ record }: { record: Transcription }) {
  const keys = useClientState((s) => s.apiKeyById);
  const raw = rawTextOf(record);
  const warnings = (record.warnings ?? []).map((w) => w.trim()).filter(Boolean);
  const durations = [record.transcriptionDurationMs, record.postprocessDurationMs];
  const modelSize = record.modelSize?.trim() ?? "";
  return (
    <Stack spacing={2.5}>
      {record.audio && <RecordingPlayer recordingId={record.id} durationMs={record.audio.durationMs} load={() => loadRecording(record.id)} />}
      <Section title={<Message defaultMessage="Outputs" />}>
        <Value mono label={<Message defaultMessage="Raw transcription" />} value={raw} placeholder={defineMessage("Raw transcript unavailable.")} />
        {record.sanitizedTranscript != null && <Value mono label={<Message defaultMessage="After replacements" />} value={record.sanitizedTranscript} />}
        <Value mono label={<Message defaultMessage="Final transcription" />} value={record.transcript} placeholder={defineMessage("Final transcript unavailable.")} />
      </Section>
      {warnings.length > 0 && (
        <Section title={<Message defaultMessage="Warnings" />}>
          {warnings.map((warning, i) => (
            <Box key={i} data-testid="details-warning" sx={{ px: 1.25, py: 0.75, borderRadius: 1, border: 1, borderColor: "warning.main", color: "warning.main", fontSize: "0.875rem" }}>
              {warning}
            </Box>
          ))}
        </Section>
      )}
      {durations.some((d) => typeof d === "number") && (
        <Section title={<Message defaultMessage="Performance" />}>
          <Value label={<Message defaultMessage="Transcription Duration" />} value={typeof durations[0] === "number" ? formatDurationMs(durations[0]) : ""} />
          <Value label={<Message defaultMessage="Post-processing Duration" />} value={typeof durations[1] === "number" ? formatDurationMs(durations[1]) : ""} />
        </Section>
      )}
      <Section title={<Message defaultMessage="Transcription Step" />}>
        <Value label={<Message defaultMessage="Mode" />} value={<Described value={TRANSCRIPTION_MODES[record.transcriptionMode ?? ""] ?? UNKNOWN} />} />
        <Value label={<Message defaultMessage="Device" />} value={record.inferenceDevice?.trim() || <Unknown />} />
        <Value label={<Message defaultMessage="Model Size" />} value={modelSize ? modelSize[0].toUpperCase() + modelSize.slice(1) : <Unknown />} />
        <Value label={<Message defaultMessage="API Key" />} value={<Described value={apiKeyLabel(record.transcriptionApiKeyId, keys)} />} />
        <Value mono label={<Message defaultMessage="Prompt" />} value={record.transcriptionPrompt ?? ""} placeholder={defineMessage("No custom prompt applied.")} />
      </Section>
      <Section title={<Message defaultMessage="Post-processing Step" />}>
        <Value label={<Message defaultMessage="Mode" />} value={<Message descriptor={POST_PROCESS_MODES[record.postProcessMode ?? ""] ?? defineMessage("Disabled")} />} />
        <Value label={<Message defaultMessage="Processor" />} value={record.postProcessDevice?.trim() || <Unknown />} />
        <Value label={<Message defaultMessage="API Key" />} value={<Described value={apiKeyLabel(record.postProcessApiKeyId, keys)} />} />
        <Value mono label={<Message defaultMessage="Prompt" />} value={promptWithoutTranscript(record.postProcessPrompt, raw)} placeholder={defineMessage("No LLM post-processing was applied.")} />
      </Section>
    </Stack>
  );
}

export function TranscriptionDetailsDialog() {
  const t = useText();
  const { open, id } = useClientState((s) => ({ open: s.transcriptions.detailsDialogOpen, id: s.transcriptions.detailsDialogTranscriptionId }));
  const record = useClientState((s) => (id ? s.transcriptionById[id] : undefined));
  const retranscribing = useClientState((s) => !!id && s.transcriptions.retranscribingIds.includes(id));
  const close = () => setDetailsDialog(null);
  return (
    <Dialog open={open} onClose={close} maxWidth="sm" fullWidth data-testid="details-dialog" aria-label={t("Transcription Details")}>
      <DialogTitle>
        <Message defaultMessage="Transcription Details" />
      </DialogTitle>
      <DialogContent dividers>
        {record ? (
          <DetailsBody record={record} />
        ) : (
          <Typography color="text.secondary">
            <Message defaultMessage="Metadata unavailable for this transcription." />
          </Typography>
        )}
      </DialogContent>
      <DialogActions>
        <Button
          disabled={!id || retranscribing}
          onClick={() => {
            if (!id) return;
            close();
            setRetranscribeDialog(id);
          }}
        >
          <Message defaultMessage="Retranscribe" />
        </Button>
        <Button variant="contained" onClick={close}>
          <Message defaultMessage="Close" />
        </Button>
      </DialogActions>
    </Dialog>
  );
}
