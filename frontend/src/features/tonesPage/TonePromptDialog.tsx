// The full instruction of one tone, from the shortlist's "View full prompt".
import EditIcon from "@mui/icons-material/EditOutlined";
import { Box, Button, Dialog, DialogActions, DialogContent, DialogTitle, IconButton, Typography } from "@mui/material";
import { Message, useText } from "../../i18n/Message";
import { useClientState } from "../../state/store";
import { openToneEditor, viewTonePrompt } from "../../state/tones";
import { getToneById } from "../tones/selectors";

export function TonePromptDialog() {
  const t = useText();
  const open = useClientState((s) => s.tones.viewingToneOpen);
  const tone = useClientState((s) => getToneById(s, s.tones.viewingToneId));
  const close = () => viewTonePrompt(null);
  return (
    <Dialog open={open && tone !== null} onClose={close} maxWidth="sm" fullWidth data-testid="tone-prompt">
      <DialogTitle sx={{ display: "flex", alignItems: "center", gap: 1 }}>
        <Box sx={{ flex: 1 }}>{tone?.name}</Box>
        {tone && !tone.isSystem && (
          <IconButton
            aria-label={t("Edit tone")}
            onClick={() => {
              close();
              openToneEditor({ mode: "edit", toneId: tone.id });
            }}
          >
            <EditIcon />
          </IconButton>
        )}
      </DialogTitle>
      <DialogContent>
        <Typography variant="body2" sx={{ whiteSpace: "pre-wrap" }}>
          {tone?.promptTemplate}
        </Typography>
      </DialogContent>
      <DialogActions>
        <Button onClick={close}>
          <Message defaultMessage="Close" />
        </Button>
      </DialogActions>
    </Dialog>
  );
}
