// The microphone dialog: the preferred microphone (kept pending until "Save changes") and a test of the
// pending one. Open while its settings flag is set; the test never outlives it.
import { Alert, Button, CircularProgress, Dialog, DialogActions, DialogContent, DialogTitle, Divider, Stack, Typography } from "@mui/material";
import { useEffect, useState, type ReactNode } from "react";
import { Message } from "../../i18n/Message";
import { setSettingsDialogOpen } from "../../state/settings";
import { getState, useClientState } from "../../state/store";
import { setPreferredMicrophone } from "../user/setters";
import { selectPreferredMicrophone } from "../user/selectors";
import { MicrophoneSelect } from "./MicrophoneSelect";
import { MicrophoneTest } from "./MicrophoneTest";

function Block({ title, description, children }: { title: ReactNode; description: ReactNode; children: ReactNode }) {
  return (
    <Stack spacing={1.5}>
      <div>
        <Typography sx={{ fontWeight: 600 }}>{title}</Typography>
        <Typography variant="body2" color="text.secondary">
          {description}
        </Typography>
      </div>
      {children}
    </Stack>
  );
}

export function MicrophoneDialog() {
  const open = useClientState((s) => s.settings.microphoneDialogOpen);
  const stored = useClientState(selectPreferredMicrophone);
  const [pending, setPending] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const [outcome, setOutcome] = useState<"saved" | "failed" | null>(null);
  useEffect(() => {
    if (!open) return;
    setPending(selectPreferredMicrophone(getState()));
    setOutcome(null);
  }, [open]);
  const dirty = pending !== stored;
  const close = () => setSettingsDialogOpen("microphoneDialogOpen", false);
  const save = async () => {
    setSaving(true);
    try {
      await setPreferredMicrophone(pending);
      setOutcome("saved");
    } catch {
      setOutcome("failed");
    } finally {
      setSaving(false);
    }
  };
  return (
    <Dialog open={open} onClose={close} maxWidth="sm" fullWidth data-testid="microphone-dialog">
      <DialogTitle>
        <Message defaultMessage="Microphone settings" />
      </DialogTitle>
      <DialogContent>
        <Stack spacing={2}>
          <Block
            title={<Message defaultMessage="Preferred microphone" />}
            description={<Message defaultMessage="Choose which microphone Rarova should use when recording. Automatic picks the best available device each time." />}
          >
            <MicrophoneSelect
              value={pending}
              disabled={saving}
              onChange={(label) => {
                setPending(label);
                setOutcome(null);
              }}
            />
          </Block>
          <Divider />
          <Block
            title={<Message defaultMessage="Test your microphone" />}
            description={<Message defaultMessage="Start a short test to see live audio levels and play back what was recorded." />}
          >
            {open && <MicrophoneTest microphone={pending} />}
          </Block>
          {outcome === "saved" && (
            <Alert severity="success">
              <Message defaultMessage="Preference saved." />
            </Alert>
          )}
          {outcome === "failed" && (
            <Alert severity="error">
              <Message defaultMessage="Failed to save microphone preference. Please try again." />
            </Alert>
          )}
        </Stack>
      </DialogContent>
      <DialogActions>
        <Button onClick={close}>
          <Message defaultMessage="Close" />
        </Button>
        <Button variant="contained" disabled={!dirty || saving} onClick={() => void save()} startIcon={saving ? <CircularProgress size={16} color="inherit" /> : undefined}>
          <Message defaultMessage="Save changes" />
        </Button>
      </DialogActions>
    </Dialog>
  );
}
