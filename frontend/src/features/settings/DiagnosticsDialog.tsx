// The diagnostics dialog: what speech to text and rewriting run on, the last dictation's times, the input
// settings and the configuration warnings; opens the log folder and exports the diagnostics archive.
import DownloadIcon from "@mui/icons-material/Download";
import OpenInNewIcon from "@mui/icons-material/OpenInNew";
import { Box, Button, CircularProgress, Link, Typography } from "@mui/material";
import { useEffect, useState, type ReactNode } from "react";
import { invokeCommand } from "../../bridge/ipc";
import { getLogger } from "../../bridge/logger";
import { Message } from "../../i18n/Message";
import { showErrorSnackbar, showSnackbar } from "../../state/notices";
import { getState, useClientState } from "../../state/store";
import { withTimeout } from "../../utils/common";
import { DASH, diagnosticsSnapshot, diagnosticsText, formatMs, formatTotal } from "./diagnostics";
import { revealLogFolder } from "./links";
import { SettingsDialogFrame, useDialogFlag } from "./SettingsDialogFrame";

export const VERSION_TIMEOUT_MS = 30_000;
export const EXPORTED = "Diagnostics exported successfully";

type VersionState = { status: "loading" | "error"; error?: string } | { status: "success"; version: string };

/** The application's version, read once when the main window starts. */
function useVersion(): VersionState {
  const [state, setState] = useState<VersionState>({ status: "loading" });
  useEffect(() => {
    let alive = true;
    withTimeout(invokeCommand("plugin:app|version"), VERSION_TIMEOUT_MS).then(
      (version) => alive && setState({ status: "success", version }),
      (error: unknown) => alive && setState({ status: "error", error: error instanceof Error ? error.message : String(error) }),
    );
    return () => {
      alive = false;
    };
  }, []);
  return state;
}

const joined = (...parts: (string | null)[]) => parts.filter(Boolean).join(" · ") || DASH;

function Heading({ children }: { children: ReactNode }) {
  return (
    <Typography variant="caption" component="h3" sx={{ fontWeight: 700, mt: 2, mb: 0.5, display: "block", textTransform: "uppercase", color: "text.secondary" }}>
      {children}
    </Typography>
  );
}

function Row({ label, children, testId }: { label: ReactNode; children: ReactNode; testId?: string }) {
  return (
    <Box sx={{ display: "flex", gap: 2, py: 0.25 }}>
      <Typography variant="body2" color="text.secondary" sx={{ width: 150, flexShrink: 0 }}>
        {label}
      </Typography>
      <Typography variant="body2" data-testid={testId} sx={{ minWidth: 0, overflowWrap: "anywhere" }}>
        {children}
      </Typography>
    </Box>
  );
}

export function DiagnosticsDialog() {
  const version = useVersion();
  const [, close] = useDialogFlag("diagnosticsDialogOpen");
  const readVersion = version.status === "success" ? version.version : null;
  const s = useClientState((state) => diagnosticsSnapshot(state, readVersion));
  const [exporting, setExporting] = useState(false);
  const exportArchive = async () => {
    setExporting(true);
    try {
      // Built from the store as it is at the click, not as the dialog last drew it.
      const written = await invokeCommand("export_diagnostics", { diagnosticsInfo: diagnosticsText(diagnosticsSnapshot(getState(), readVersion)) });
      if (written) showSnackbar(EXPORTED, { mode: "success" });
    } catch (error) {
      getLogger().error("Failed to export diagnostics", error);
      showErrorSnackbar(error instanceof Error ? error.message : error);
    } finally {
      setExporting(false);
    }
  };
  return (
    <SettingsDialogFrame
      flag="diagnosticsDialogOpen"
      title={<Message defaultMessage="Diagnostics" />}
      minWidth={400}
      testId="diagnostics-dialog"
      titleEnd={
        <Link component="button" type="button" variant="body2" onClick={() => void revealLogFolder()} sx={{ display: "inline-flex", alignItems: "center", gap: 0.5 }}>
          <Message defaultMessage="Open logs" />
          <OpenInNewIcon sx={{ fontSize: 16 }} />
        </Link>
      }
      actions={
        <>
          <Button onClick={close}>
            <Message defaultMessage="Close" />
          </Button>
          <Button
            variant="contained"
            disabled={exporting}
            startIcon={exporting ? <CircularProgress size={16} color="inherit" /> : <DownloadIcon />}
            onClick={() => void exportArchive()}
          >
            <Message defaultMessage="Export" />
          </Button>
        </>
      }
    >
      <Row label={<Message defaultMessage="App version" />} testId="diag-version">
        {readVersion ?? "..."}
      </Row>
      <Heading>
        <Message defaultMessage="Speech to text" />
      </Heading>
      <Row label={<Message defaultMessage="Running on" />} testId="diag-stt">
        {joined(s.transcriptionMode, s.transcriptionProvider, s.transcriptionModel)}
      </Row>
      {s.transcriptionDevice && (
        <Row label={<Message defaultMessage="Device" />} testId="diag-device">
          {s.transcriptionDevice}
        </Row>
      )}
      <Heading>
        <Message defaultMessage="Rewriting" />
      </Heading>
      <Row label={<Message defaultMessage="Running on" />} testId="diag-rewriting">
        {joined(s.postProcessingMode, s.postProcessingProvider, s.postProcessingModel)}
      </Row>
      <Row label={<Message defaultMessage="Screen context" />}>{s.screenContextEnabled ? <Message defaultMessage="On" /> : <Message defaultMessage="Off" />}</Row>
      <Heading>
        <Message defaultMessage="Last dictation" />
      </Heading>
      <Row label={<Message defaultMessage="Speech to text" />} testId="diag-last-stt">
        {formatMs(s.lastTranscriptionMs)}
      </Row>
      <Row label={<Message defaultMessage="Rewriting" />} testId="diag-last-rewriting">
        {formatMs(s.lastPostProcessMs)}
      </Row>
      <Row label={<Message defaultMessage="Total" />} testId="diag-last-total">
        {formatTotal(s.lastTranscriptionMs, s.lastPostProcessMs)}
      </Row>
      {s.lastWarnings.length > 0 && <Row label={<Message defaultMessage="Warnings" />}>{s.lastWarnings.join("; ")}</Row>}
      <Heading>
        <Message defaultMessage="Input" />
      </Heading>
      <Row label={<Message defaultMessage="Microphone" />} testId="diag-microphone">
        {s.microphone ?? <Message defaultMessage="System default" />}
      </Row>
      <Row label={<Message defaultMessage="Dictation language" />}>{s.dictationLanguage ?? DASH}</Row>
      <Row label={<Message defaultMessage="Translation" />} testId="diag-translation">
        {s.translationEnabled ? s.translationTarget ?? <Message defaultMessage="On" /> : <Message defaultMessage="Off" />}
      </Row>
      {s.warnings.length > 0 && (
        <>
          <Heading>
            <Message defaultMessage="Warnings" />
          </Heading>
          {s.warnings.map((warning) => (
            <Typography key={warning} variant="body2" color="warning.main" data-testid="diag-warning">
              {warning}
            </Typography>
          ))}
        </>
      )}
    </SettingsDialogFrame>
  );
}
