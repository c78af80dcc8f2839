// The main window's snackbar: every new message (a change of the counter) shows anew.
import CloseIcon from "@mui/icons-material/Close";
import { IconButton, Snackbar, SnackbarContent, type SnackbarCloseReason } from "@mui/material";
import { useEffect, useState } from "react";
import { useText } from "../../i18n/Message";
import { messageIdOf } from "../../i18n/messageId";
import { useClientState } from "../../state/store";

export function SnackbarView() {
  const t = useText();
  const { counter, message, mode, duration, transition } = useClientState((s) => ({
    counter: s.snackbarCounter,
    message: s.snackbarMessage,
    mode: s.snackbarMode,
    duration: s.snackbarDuration,
    transition: s.snackbarTransitionDuration,
  }));
  const [open, setOpen] = useState(false);
  useEffect(() => {
    if (counter > 0) setOpen(true);
  }, [counter]);
  const onClose = (_: unknown, reason?: SnackbarCloseReason) => {
    if (reason === "clickaway") return;
    setOpen(false);
  };
  const color = mode === "error" ? "error.main" : mode === "success" ? "success.main" : "primary.main";
  return (
    <Snackbar
      key={counter}
      open={open}
      autoHideDuration={duration}
      onClose={onClose}
      anchorOrigin={{ vertical: "bottom", horizontal: "center" }}
      transitionDuration={transition}
    >
      <SnackbarContent
        data-testid="snackbar"
        data-mode={mode}
        sx={{ bgcolor: color, color: "#fff" }}
        // The fixed texts of the actions are looked up under their ids; an error text from elsewhere has no
        // entry and shows as it is.
        message={message ? t({ id: messageIdOf(message), defaultMessage: message }) : message}
        action={
          <IconButton size="small" aria-label={t("Close")} sx={{ color: "#fff" }} onClick={() => setOpen(false)}>
            <CloseIcon fontSize="small" />
          </IconButton>
        }
      />
    </Snackbar>
  );
}
