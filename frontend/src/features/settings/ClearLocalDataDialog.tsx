// Clearing the user's data in the database after a typed confirmation; the page then reloads, so the whole
// store is rebuilt from the emptied database.
import { Alert, AlertTitle, Box, Button, CircularProgress, Dialog, DialogActions, DialogContent, DialogTitle, TextField, Typography } from "@mui/material";
import { useState } from "react";
import { invokeCommand } from "../../bridge/ipc";
import { getLogger } from "../../bridge/logger";
import { Message, useText } from "../../i18n/Message";
import { useDialogFlag } from "./SettingsDialogFrame";

export const CONFIRMATION_PHRASE = "clear";
export const CLEAR_FAILURE = "Failed to clear local data.";

/** The page's reload, replaceable in tests (jsdom has none). */
export const pageReload = { run: () => window.location.reload() };

export const confirmed = (typed: string) => typed.trim().toLowerCase() === CONFIRMATION_PHRASE;

export function ClearLocalDataDialog() {
  const t = useText();
  const [open, closeFlag] = useDialogFlag("clearLocalDataDialogOpen");
  const [typed, setTyped] = useState("");
  const [running, setRunning] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const close = () => {
    if (running) return;
    setTyped("");
    setFailure(null);
    closeFlag();
  };
  const clear = async () => {
    if (!confirmed(typed) || running) return;
    setRunning(true);
    setFailure(null);
    try {
      await invokeCommand("clear_local_data");
    } catch (error) {
      getLogger().error("Failed to clear local data", error);
      const message = error instanceof Error ? error.message : typeof error === "string" ? error : "";
      setFailure(message || CLEAR_FAILURE);
      setRunning(false);
      return;
    }
    setRunning(false);
    setTyped("");
    closeFlag();
    pageReload.run();
  };
  return (
    <Dialog open={open} onClose={close} maxWidth="sm" fullWidth data-testid="clear-local-data-dialog">
      <form
        noValidate
        onSubmit={(event) => {
          event.preventDefault();
          void clear();
        }}
      >
        <DialogTitle>
          <Message defaultMessage="Clear local data" />
        </DialogTitle>
        <DialogContent>
          <Alert severity="warning" variant="outlined">
            <AlertTitle>
              <Message defaultMessage="This action permanently removes local data" />
            </AlertTitle>
            <Message defaultMessage="This will delete all preferences, vocabulary entries, and saved transcriptions from this device. The action cannot be undone." />
            <Box component="span" sx={{ display: "block", mt: 1 }}>
              <Message defaultMessage="Your recordings, tones, application targets and paired devices are kept." />
            </Box>
          </Alert>
          <Typography sx={{ mt: 2 }}>
            <Message defaultMessage="To confirm, type {phrase} below and click Clear local data." values={{ phrase: <b key="phrase">{CONFIRMATION_PHRASE}</b> }} />
          </Typography>
          <TextField
            autoFocus
            fullWidth
            margin="dense"
            label={t("Confirmation phrase")}
            placeholder={t("clear")}
            value={typed}
            disabled={running}
            onChange={(event) => setTyped(event.target.value)}
            slotProps={{ htmlInput: { autoComplete: "off", autoCapitalize: "off", autoCorrect: "off", spellCheck: false, "data-testid": "clear-phrase" } }}
          />
          {failure && (
            <Alert severity="error" variant="outlined" sx={{ mt: 2 }} data-testid="clear-failure">
              {failure}
            </Alert>
          )}
        </DialogContent>
        <DialogActions>
          <Button onClick={close} disabled={running}>
            <Message defaultMessage="Cancel" />
          </Button>
          <Button type="submit" variant="contained" color="error" disabled={!confirmed(typed) || running} startIcon={running ? <CircularProgress size={16} color="inherit" /> : undefined}>
            {running ? <Message defaultMessage="Clearing..." /> : <Message defaultMessage="Clear local data" />}
          </Button>
        </DialogActions>
      </form>
    </Dialog>
  );
}
