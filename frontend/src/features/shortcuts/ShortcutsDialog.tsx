// The keyboard-shortcuts dialog: one hotkey setting row per action, open while its settings flag is set.
import { Box, Button, CircularProgress, Dialog, DialogActions, DialogContent, DialogTitle, Paper, Typography } from "@mui/material";
import { Message, useText } from "../../i18n/Message";
import { setSettingsDialogOpen } from "../../state/settings";
import { useClientState } from "../../state/store";
import { assistantModeOn } from "../enterprise/enterprise";
import { getStylingMode } from "../tones/selectors";
import { HotkeySettingRow } from "./HotkeySettingRow";

export function ShortcutsDialog() {
  const t = useText();
  const open = useClientState((s) => s.settings.shortcutsDialogOpen);
  const loading = useClientState((s) => s.settings.hotkeysStatus === "loading");
  const assistant = useClientState(assistantModeOn);
  const manualStyling = useClientState((s) => getStylingMode(s) === "manual");
  const close = () => setSettingsDialogOpen("shortcutsDialogOpen", false);
  return (
    <Dialog open={open} onClose={close} maxWidth="sm" fullWidth data-testid="shortcuts-dialog">
      <DialogTitle sx={{ pb: 0.5 }}>
        <Message defaultMessage="Keyboard shortcuts" />
      </DialogTitle>
      <DialogContent>
        <Typography variant="body2" color="text.secondary" sx={{ mb: 2 }}>
          <Message defaultMessage="Customize your keyboard shortcuts. Keyboard shortcuts can be triggered from within any app." />
        </Typography>
        {loading ? (
          <Box sx={{ display: "flex", justifyContent: "center", py: 4 }}>
            <CircularProgress aria-label={t("Loading…")} />
          </Box>
        ) : (
          <Paper variant="outlined" sx={{ borderRadius: 2, overflow: "hidden", "& > *:not(:last-child)": { borderBottom: 1, borderColor: "divider" } }}>
            <HotkeySettingRow
              actionName="dictate"
              title={<Message defaultMessage="Start/stop dictating" />}
              description={<Message defaultMessage="Start recording audio and transcribe your speech into text with AI." />}
            />
            {assistant && (
              <HotkeySettingRow
                actionName="agent-dictate"
                title={<Message defaultMessage="Assistant mode" />}
                description={<Message defaultMessage="Dictate commands for the AI to follow instead of just cleaning up text." />}
              />
            )}
            <HotkeySettingRow
              actionName="cancel-transcription"
              title={<Message defaultMessage="Cancel transcription" />}
              description={<Message defaultMessage="Cancel the current dictation or agent session." />}
            />
            <HotkeySettingRow
              actionName="open-chat"
              title={<Message defaultMessage="Open chat" />}
              description={<Message defaultMessage="Open the current assistant conversation in the main window." />}
            />
            {manualStyling && (
              <HotkeySettingRow
                actionName="switch-writing-style"
                title={<Message defaultMessage="Switch tone" />}
                description={<Message defaultMessage="Cycle through your active tones." />}
              />
            )}
          </Paper>
        )}
      </DialogContent>
      <DialogActions>
        <Button onClick={close}>
          <Message defaultMessage="Close" />
        </Button>
      </DialogActions>
    </Dialog>
  );
}
