// The toast overlay's page: one toast at a time, gone after its duration, clickable only while shown.
import { Box, Button, IconButton, Paper, Typography } from "@mui/material";
import ErrorOutline from "@mui/icons-material/ErrorOutlineOutlined";
import InfoOutlined from "@mui/icons-material/InfoOutlined";
import Close from "@mui/icons-material/Close";
import { useEffect, useRef, useState } from "react";
import { emitToWindow, invokeCommand } from "../../bridge/ipc";
import { useEventSubscription } from "../../state/useEventSubscription";
import { useClientState } from "../../state/store";
import { setCurrentToast } from "../../state/toasts";
import type { Toast } from "./showToast";
import { useText } from "../../i18n/Message";

export const DEFAULT_TOAST_MS = 3000;
export const HIDE_DELAY_MS = 300;
export const EXIT_MS = 150;

const ACTION_LABELS: Record<string, string> = {
  confirm_cancel_transcription: "Yes, cancel",
  open_agent_settings: "Fix",
  surface_window: "Open",
};

const setToast = (toast: Toast | null) => setCurrentToast(toast);

export function ToastOverlay() {
  const t = useText();
  const toast = useClientState((s) => s.currentToast as Toast | null);
  const [shown, setShown] = useState<Toast | null>(null);
  const hideTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEventSubscription<{ toast: Toast }>("toast", (p) => setToast(p.toast));
  useEventSubscription("dismiss-toast", () => setToast(null));

  useEffect(() => {
    emitToWindow("main", "overlay_ready", { windowLabel: "toast-overlay" }).catch((e) => console.error(e));
  }, []);

  // Expiry, click-through and visibility follow the current toast.
  useEffect(() => {
    invokeCommand("set_toast_overlay_click_through", { clickThrough: toast === null }).catch((e) => console.error(e));
    if (hideTimer.current) clearTimeout(hideTimer.current);
    hideTimer.current = null;
    if (toast) {
      setShown(toast);
      invokeCommand("set_overlay_window_visible", { label: "toast-overlay", visible: true }).catch((e) => console.error(e));
      const expiry = setTimeout(() => setToast(null), toast.duration ?? DEFAULT_TOAST_MS);
      return () => clearTimeout(expiry);
    }
    const exit = setTimeout(() => setShown(null), EXIT_MS);
    hideTimer.current = setTimeout(() => {
      invokeCommand("set_overlay_window_visible", { label: "toast-overlay", visible: false }).catch((e) => console.error(e));
    }, HIDE_DELAY_MS);
    return () => clearTimeout(exit);
  }, [toast?.id, toast?.duration, toast === null]);

  if (!shown) return <Box data-testid="toast-overlay" sx={{ position: "fixed", inset: 0, pointerEvents: "none" }} />;
  const label = shown.action ? ACTION_LABELS[shown.action] : undefined;
  const duration = shown.duration ?? DEFAULT_TOAST_MS;
  const error = shown.toastType === "error";
  return (
    <Box data-testid="toast-overlay" sx={{ position: "fixed", inset: 0, pointerEvents: "none", display: "flex", alignItems: "flex-end", justifyContent: "center", pb: "8px" }}>
      <Paper
        key={shown.id}
        role="alert"
        data-exiting={toast === null ? "true" : "false"}
        elevation={6}
        sx={{ width: 334, pointerEvents: "auto", position: "relative", overflow: "hidden", borderRadius: 2, p: 1.5, pr: 4, bgcolor: "background.paper", border: 1, borderColor: "divider" }}
      >
        <IconButton aria-label={t("Close")} size="small" onClick={() => setToast(null)} sx={{ position: "absolute", top: 4, right: 4 }}>
          <Close sx={{ fontSize: 16 }} />
        </IconButton>
        <Box sx={{ display: "flex", gap: 1, alignItems: "center" }}>
          {error ? <ErrorOutline aria-hidden sx={{ fontSize: 24, color: "error.main" }} /> : <InfoOutlined aria-hidden sx={{ fontSize: 24, color: "#2196f3" }} />}
          <Box sx={{ flex: 1, minWidth: 0 }}>
            <Typography noWrap sx={{ fontWeight: 600, color: error ? "error.main" : undefined }}>{shown.title}</Typography>
            <Typography variant="body2" color="text.secondary" sx={{ display: "-webkit-box", WebkitLineClamp: 3, WebkitBoxOrient: "vertical", overflow: "hidden" }}>
              {shown.message}
            </Typography>
          </Box>
          {label && (
            <Button
              size="small"
              variant="contained"
              sx={{ textTransform: "none" }}
              onClick={() => {
                const action = shown.action;
                setToast(null);
                emitToWindow("main", "toast-action", { action }).catch((e) => console.error(e));
              }}
            >
              {label}
            </Button>
          )}
        </Box>
        <Box sx={{ position: "absolute", left: 0, bottom: 0, height: 4, bgcolor: "primary.main", animation: `toast-bar ${duration}ms linear forwards`, "@keyframes toast-bar": { from: { width: "100%" }, to: { width: "0%" } } }} />
      </Paper>
    </Box>
  );
}
