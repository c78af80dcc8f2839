// The update dialog ("Update available"): what is ready, what is new, the download's progress, and the
// two ways out, "Later" and "Update". While it downloads or installs it cannot be closed.
import { Alert, Box, Button, CircularProgress, Dialog, DialogActions, DialogContent, DialogTitle, LinearProgress, Typography } from "@mui/material";
import { Message, useText } from "../../i18n/Message";
import { resolveUiLocale } from "../../i18n/locale";
import { formatBytes } from "../../kit/format";
import { useClientState } from "../../state/store";
import { dismissUpdateDialog, installUpdate } from "./updater";
import { Markdown } from "../../kit/Markdown";

function releasedOn(date: string | null, locale: string): string | null {
  if (!date) return null;
  const time = new Date(date);
  if (Number.isNaN(time.getTime())) return null;
  return new Intl.DateTimeFormat(locale, { dateStyle: "medium", timeStyle: "short" }).format(time);
}

export function UpdateDialog() {
  const t = useText();
  const updater = useClientState((s) => s.updater);
  const busy = updater.status === "downloading" || updater.status === "installing";
  const label = updater.availableVersion ? t("Rarova {version}", { version: updater.availableVersion }) : t("A Rarova update");
  // The interface's locale: the system's own tag may be one Intl refuses ("C"), which would throw here.
  const date = releasedOn(updater.releaseDate, resolveUiLocale());
  const progress = updater.downloadProgress;
  const bytes =
    updater.downloadedBytes !== null && updater.totalBytes !== null && updater.totalBytes > 0
      ? t("{downloaded} of {total}", { downloaded: formatBytes(updater.downloadedBytes), total: formatBytes(updater.totalBytes) }) +
        (progress !== null ? ` (${Math.round(progress * 100)}%)` : "")
      : null;
  const close = () => {
    if (!busy) dismissUpdateDialog();
  };
  return (
    <Dialog open={updater.dialogOpen} onClose={close} maxWidth="sm" fullWidth data-testid="update-dialog" sx={{ zIndex: (theme) => theme.zIndex.modal + 10 }}>
      <DialogTitle>
        <Message defaultMessage="Update available" />
      </DialogTitle>
      <DialogContent>
        <Typography sx={{ fontWeight: 700 }}>
          <Message defaultMessage="{label} is ready to install." values={{ label }} />
        </Typography>
        <Typography color="text.secondary" sx={{ mt: 0.5 }}>
          <Message
            defaultMessage="You're currently on version {version}. The app will restart after the update finishes."
            values={{ version: updater.currentVersion ?? t("unknown") }}
          />
        </Typography>
        {date && (
          <Typography variant="body2" color="text.secondary" sx={{ mt: 0.5 }}>
            <Message defaultMessage="Released on {date}" values={{ date }} />
          </Typography>
        )}
        {updater.releaseNotes && (
          <Box sx={{ mt: 2 }}>
            <Typography variant="subtitle2" sx={{ fontWeight: 700 }}>
              <Message defaultMessage="What's new" />
            </Typography>
            <Box data-testid="release-notes" sx={{ fontSize: 14, "& p": { my: 0.5 } }}>
              <Markdown text={updater.releaseNotes} />
            </Box>
          </Box>
        )}
        {busy && (
          <Box sx={{ mt: 2 }} data-testid="update-progress">
            <LinearProgress variant={progress !== null ? "determinate" : "indeterminate"} value={progress !== null ? Math.round(progress * 100) : undefined} />
            <Box sx={{ display: "flex", justifyContent: "space-between", mt: 0.5 }}>
              <Typography variant="caption">
                {updater.status === "installing" ? <Message defaultMessage="Installing update..." /> : <Message defaultMessage="Downloading update..." />}
              </Typography>
              {bytes && (
                <Typography variant="caption" data-testid="update-bytes">
                  {bytes}
                </Typography>
              )}
            </Box>
          </Box>
        )}
        {updater.status === "installing" && (
          <Typography variant="body2" color="text.secondary" sx={{ mt: 1 }}>
            <Message defaultMessage="Installation in progress. Rarova may restart automatically when finished." />
          </Typography>
        )}
        {updater.status === "error" && updater.errorMessage && (
          <Alert severity="error" sx={{ mt: 2 }}>
            {updater.errorMessage}
          </Alert>
        )}
      </DialogContent>
      <DialogActions>
        <Button disabled={busy} onClick={() => dismissUpdateDialog()}>
          <Message defaultMessage="Later" />
        </Button>
        <Button variant="contained" disabled={busy} onClick={() => void installUpdate()} startIcon={busy ? <CircularProgress size={16} color="inherit" /> : undefined}>
          <Message defaultMessage="Update" />
        </Button>
      </DialogActions>
    </Dialog>
  );
}
