// "Import pairing invite": the sender pastes the receiver's invite and pairs. While pairing runs the
// dialog cannot be closed; a failure is shown and leaves it open with the text kept.
import { Button, CircularProgress, Dialog, DialogActions, DialogContent, DialogTitle, TextField, Typography } from "@mui/material";
import { useState } from "react";
import { Message, useText } from "../../i18n/Message";
import { importInvite } from "./multiDeviceActions";

export function ImportInviteDialog({ open, onClose }: { open: boolean; onClose: () => void }) {
  const t = useText();
  const [text, setText] = useState("");
  const [pairing, setPairing] = useState(false);
  const close = () => {
    if (!pairing) onClose();
  };
  const pair = async () => {
    setPairing(true);
    try {
      await importInvite(text);
      setText("");
      onClose();
    } catch {
      // Shown by the action; the dialog stays open.
    } finally {
      setPairing(false);
    }
  };
  return (
    <Dialog open={open} onClose={close} maxWidth="sm" fullWidth data-testid="import-invite-dialog">
      <DialogTitle>
        <Message defaultMessage="Import pairing invite" />
      </DialogTitle>
      <DialogContent>
        <Typography variant="body2" color="text.secondary" sx={{ mb: 2 }}>
          <Message defaultMessage="Paste the invite copied from the receiver machine. Rarova will trust both devices automatically." />
        </Typography>
        <TextField label={t("Pairing invite")} value={text} onChange={(e) => setText(e.target.value)} multiline rows={3} fullWidth autoFocus />
      </DialogContent>
      <DialogActions>
        <Button onClick={close} disabled={pairing}>
          <Message defaultMessage="Cancel" />
        </Button>
        <Button
          variant="contained"
          disabled={pairing || text.trim() === ""}
          startIcon={pairing ? <CircularProgress size={16} color="inherit" /> : undefined}
          onClick={() => void pair()}
        >
          <Message defaultMessage="Pair" />
        </Button>
      </DialogActions>
    </Dialog>
  );
}
