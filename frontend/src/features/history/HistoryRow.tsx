// One stored dictation as the history and the home page show it: the time and status chips, the actions,
// the text clamped to three lines, and the player of its recording with retranscribe and export beside it.
import CopyIcon from "@mui/icons-material/ContentCopyOutlined";
import PasteIcon from "@mui/icons-material/ContentPasteGoOutlined";
import DeleteIcon from "@mui/icons-material/DeleteOutlined";
import ExportIcon from "@mui/icons-material/FileDownloadOutlined";
import InfoIcon from "@mui/icons-material/InfoOutlined";
import RetranscribeIcon from "@mui/icons-material/ReplayOutlined";
import SendIcon from "@mui/icons-material/SendOutlined";
import { Box, Button, Chip, IconButton, Paper, Tooltip, Typography } from "@mui/material";
import { memo, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { Message, useText } from "../../i18n/Message";
import { formatDateTime } from "../../kit/format";
import { RecordingPlayer } from "../../kit/RecordingPlayer";
import { setDetailsDialog, setRetranscribeDialog } from "../../state/history";
import { useClientState } from "../../state/store";
import type { Transcription } from "../../types/records";
import { FAILED_TRANSCRIPTION_TEXT } from "../dictation/transcriptionStore";
import { copyTranscript, deleteTranscription, exportTranscription, loadRecording, pasteTranscript, selectedReceiver, sendTranscript } from "./historyActions";

const CLAMP_LINES = 3;
// The toggle under or over the text is as small as the text it opens.
const TOGGLE = { minWidth: 0, minHeight: 0, px: 0.5, py: 0, borderRadius: 1, fontSize: "0.875rem", lineHeight: 1.43, textTransform: "none" } as const;
// The status chips keep their own colours whatever the theme gives chips.
const INFO_CHIP = { bgcolor: "info.main", color: "info.contrastText" } as const;
const WARNING_CHIP = { bgcolor: "warning.main", color: "warning.contrastText" } as const;

/** Stored before its text is known: no text, no raw text, no warnings. */
export function isPending(t: Transcription): boolean {
  return t.transcript === "" && t.rawTranscript == null && t.warnings == null;
}

export function isFailed(t: Transcription): boolean {
  return !isPending(t) && t.transcript === FAILED_TRANSCRIPTION_TEXT;
}

function Action({ title, label, onClick, children, disabled, highlighted, testId }: { title: string; label?: string; onClick: () => void; children: ReactNode; disabled?: boolean; highlighted?: boolean; testId?: string }) {
  return (
    <Tooltip title={title}>
      <span>
        <IconButton size="small" aria-label={label ?? title} data-testid={testId} disabled={disabled} color={highlighted ? "primary" : "default"} onClick={onClick}>
          {children}
        </IconButton>
      </span>
    </Tooltip>
  );
}

/** The text clamped to three lines, with "Show more" only when it does not fit in them. */
function ClampedText({ text }: { text: string }) {
  const ref = useRef<HTMLParagraphElement>(null);
  const [overflows, setOverflows] = useState(false);
  const [expanded, setExpanded] = useState(false);
  useLayoutEffect(() => {
    const element = ref.current;
    if (!element) return;
    const measure = () => {
      const lineHeight = parseFloat(getComputedStyle(element).lineHeight) || 20;
      setOverflows(element.scrollHeight > CLAMP_LINES * lineHeight + 1);
    };
    measure();
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(measure);
    observer?.observe(element);
    return () => observer?.disconnect();
  }, [text]);
  const clamped = !expanded;
  return (
    <Box sx={{ position: "relative" }}>
      <Typography
        ref={ref}
        data-testid="history-text"
        variant="body2"
        sx={{ whiteSpace: "pre-wrap", wordBreak: "break-word", ...(clamped ? { display: "-webkit-box", WebkitLineClamp: CLAMP_LINES, WebkitBoxOrient: "vertical", overflow: "hidden" } : {}) }}
      >
        {text}
      </Typography>
      {overflows && clamped && (
        <Button size="small" onClick={() => setExpanded(true)} sx={{ ...TOGGLE, position: "absolute", right: 0, bottom: 0, pl: 1.5, bgcolor: "background.paper", "&:hover": { bgcolor: "background.paper" } }}>
          <Message defaultMessage="Show more" />
        </Button>
      )}
      {expanded && (
        <Button size="small" onClick={() => setExpanded(false)} sx={TOGGLE}>
          <Message defaultMessage="Show less" />
        </Button>
      )}
    </Box>
  );
}

/** A row redraws only when its own record changes, not each time the list around it does. */
export const HistoryRow = memo(function HistoryRow({ id }: { id: string }) {
  const t = useText();
  const record = useClientState((s) => s.transcriptionById[id]);
  const receiver = useClientState(selectedReceiver);
  const retranscribing = useClientState((s) => s.transcriptions.retranscribingIds.includes(id));
  if (!record) return null;
  const pending = isPending(record);
  const failed = isFailed(record);
  const text = record.transcript ?? "";
  const detailed = !!(record.modelSize?.trim() || record.inferenceDevice?.trim());
  return (
    <Paper variant="outlined" data-testid="history-row" data-id={id} sx={{ px: 2, py: 1.25, borderRadius: 2 }}>
      <Box sx={{ display: "flex", alignItems: "center", gap: 1, minHeight: 34 }}>
        <Typography variant="caption" color="text.secondary" data-testid="history-date" sx={{ whiteSpace: "nowrap" }}>
          {formatDateTime(record.createdAt)}
        </Typography>
        {record.remoteStatus === "received" && <Chip size="small" variant="outlined" label={t("Remote")} />}
        {record.remoteStatus === "sent" && <Chip size="small" variant="outlined" label={t("Sent")} />}
        {pending && <Chip size="small" color="info" sx={INFO_CHIP} label={t("Transcribing…")} />}
        {failed && (
          <Tooltip
            title={
              record.audio
                ? t("Transcription failed. Audio is preserved — use the retranscribe button below to retry with a different model.")
                : t("Transcription failed and no audio was saved.")
            }
          >
            <Chip size="small" color="warning" sx={WARNING_CHIP} label={t("Failed — audio saved")} />
          </Tooltip>
        )}
        <Box sx={{ flex: 1 }} />
        <Action title={t("View transcription details")} highlighted={detailed} testId="history-details" onClick={() => setDetailsDialog(id)}>
          <InfoIcon fontSize="small" />
        </Action>
        <Action title={t("Copy transcript")} onClick={() => void copyTranscript(text)}>
          <CopyIcon fontSize="small" />
        </Action>
        <Action title={t("Paste into focused field")} label={t("Paste transcript into focused field")} onClick={() => void pasteTranscript(text)}>
          <PasteIcon fontSize="small" />
        </Action>
        <Action title={t("Delete transcript")} onClick={() => void deleteTranscription(id)}>
          <DeleteIcon fontSize="small" />
        </Action>
        {receiver && record.remoteStatus !== "received" && (
          <Action title={t("Send to {name}", { name: receiver.name })} onClick={() => void sendTranscript(text)}>
            <SendIcon fontSize="small" />
          </Action>
        )}
      </Box>
      {text && <ClampedText text={text} />}
      {record.audio && (
        <Box sx={{ display: "flex", alignItems: "center", gap: 0.5, mt: 0.5 }}>
          <RecordingPlayer recordingId={id} durationMs={record.audio.durationMs} disabled={retranscribing} load={() => loadRecording(id)} />
          <Action title={t("Retranscribe audio clip")} label={t("Retranscribe audio")} disabled={retranscribing} onClick={() => setRetranscribeDialog(id)}>
            <RetranscribeIcon fontSize="small" />
          </Action>
          <Action title={t("Export transcription")} onClick={() => void exportTranscription(id)}>
            <ExportIcon fontSize="small" />
          </Action>
        </Box>
      )}
    </Paper>
  );
});
