// The about view: the version, the update check, the log folder, and where the source code lives.
import CheckCircleIcon from "@mui/icons-material/CheckCircle";
import FolderOpenIcon from "@mui/icons-material/FolderOpenOutlined";
import RefreshIcon from "@mui/icons-material/Refresh";
import { Box, Button, CircularProgress, Dialog, DialogActions, DialogContent, Divider, Link, Typography } from "@mui/material";
import { useEffect, useState } from "react";
import { invokeCommand } from "../../bridge/ipc";
import { getLogger } from "../../bridge/logger";
import { Message } from "../../i18n/Message";
import { DISPLAY_NAME, Logo } from "../../kit/Logo";
import { getState } from "../../state/store";
import { withTimeout } from "../../utils/common";
import { openInBrowser, revealLogFolder, SOURCE_CODE_URL, UPSTREAM_PROJECT } from "./links";
import { useDialogFlag } from "./SettingsDialogFrame";

const VERSION_TIMEOUT_MS = 30_000;

/** The update check the about view runs; it settles when the check is over (the updater's status tells how). */
export type UpdateCheck = () => Promise<unknown>;

export function AboutDialog({ checkForUpdates }: { checkForUpdates?: UpdateCheck }) {
  const [open, close] = useDialogFlag("aboutDialogOpen");
  const [version, setVersion] = useState<string | null>(null);
  const [checking, setChecking] = useState(false);
  const [upToDate, setUpToDate] = useState(false);
  useEffect(() => {
    if (!open || version) return;
    let alive = true;
    withTimeout(invokeCommand("plugin:app|version"), VERSION_TIMEOUT_MS).then(
      (v) => alive && setVersion(v),
      (error: unknown) => getLogger().warning("Could not read the version:", error),
    );
    return () => {
      alive = false;
    };
  }, [open, version]);
  const check = async () => {
    if (!checkForUpdates) return;
    setChecking(true);
    setUpToDate(false);
    try {
      await checkForUpdates();
      setUpToDate(getState().updater.status === "idle");
    } catch (error) {
      getLogger().warning("Update check failed: ", error);
    } finally {
      setChecking(false);
    }
  };
  return (
    <Dialog open={open} onClose={close} maxWidth="xs" fullWidth data-testid="about-dialog">
      <DialogContent sx={{ display: "flex", flexDirection: "column", alignItems: "center", textAlign: "center", gap: 1.5, pt: 3 }}>
        <Logo size={56} />
        <Box>
          <Typography variant="h5" component="h2" sx={{ fontWeight: 700 }}>
            {DISPLAY_NAME}
          </Typography>
          <Typography color="text.secondary" data-testid="about-version">
            {version ? `v${version}` : <Message defaultMessage="Reading version…" />}
          </Typography>
        </Box>
        <Typography variant="body2">
          <Message defaultMessage="Voice typing. Hold the hotkey, talk, and the text lands in whatever you were working in — written the way you would have written it." />
        </Typography>
        <Typography variant="body2" color="text.secondary">
          <Message defaultMessage="Speech and rewriting run wherever you point them — on this machine, or through your own API keys. Nothing goes to a service of ours, because there isn't one." />
        </Typography>
        <Box sx={{ display: "flex", gap: 1, flexWrap: "wrap", justifyContent: "center", alignItems: "center" }}>
          {checkForUpdates && (
            <Button variant="outlined" size="small" disabled={checking} onClick={() => void check()} startIcon={checking ? <CircularProgress size={16} /> : <RefreshIcon />}>
              <Message defaultMessage="Check for updates" />
            </Button>
          )}
          <Button variant="outlined" size="small" startIcon={<FolderOpenIcon />} onClick={() => void revealLogFolder()}>
            <Message defaultMessage="Open logs" />
          </Button>
        </Box>
        {upToDate && (
          <Box data-testid="up-to-date" sx={{ display: "flex", alignItems: "center", gap: 0.5, color: "success.main" }}>
            <CheckCircleIcon fontSize="small" />
            <Typography variant="body2">
              <Message defaultMessage="Up to date" />
            </Typography>
          </Box>
        )}
        <Divider flexItem />
        <Link component="button" type="button" onClick={() => void openInBrowser(SOURCE_CODE_URL)}>
          <Message defaultMessage="Source code" />
        </Link>
        <Typography variant="caption" color="text.secondary">
          <Message
            defaultMessage="Built on {upstream}."
            values={{
              upstream: (
                <Link key="upstream" component="button" type="button" variant="caption" onClick={() => void openInBrowser(UPSTREAM_PROJECT.url)}>
                  {UPSTREAM_PROJECT.name}
                </Link>
              ),
            }}
          />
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
