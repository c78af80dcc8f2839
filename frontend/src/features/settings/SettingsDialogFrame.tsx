// The frame of a settings dialog: open exactly while its store flag is set; "Close", the backdrop and
// Escape clear the flag.
import { Button, Dialog, DialogActions, DialogContent, DialogTitle } from "@mui/material";
import type { ReactNode } from "react";
import { Message } from "../../i18n/Message";
import { setSettingsDialogOpen, type SettingsDialog } from "../../state/settings";
import { useClientState } from "../../state/store";

export function useDialogFlag(flag: SettingsDialog): [boolean, () => void] {
  const open = useClientState((s) => s.settings[flag]);
  return [open, () => setSettingsDialogOpen(flag, false)];
}

export function SettingsDialogFrame({
  flag,
  title,
  titleEnd,
  minWidth = 360,
  maxWidth = "sm",
  actions,
  testId,
  children,
}: {
  flag: SettingsDialog;
  title: ReactNode;
  /** Shown at the right of the title line. */
  titleEnd?: ReactNode;
  minWidth?: number;
  maxWidth?: "xs" | "sm" | "md";
  /** Replaces the single "Close" button. */
  actions?: ReactNode;
  testId?: string;
  children: ReactNode;
}) {
  const [open, close] = useDialogFlag(flag);
  return (
    <Dialog open={open} onClose={close} maxWidth={maxWidth} fullWidth data-testid={testId} slotProps={{ paper: { sx: { minWidth: `min(${minWidth}px, calc(100% - 32px))` } } }}>
      <DialogTitle sx={{ display: "flex", alignItems: "center", gap: 1 }}>
        <span style={{ flex: 1 }}>{title}</span>
        {titleEnd}
      </DialogTitle>
      <DialogContent>{children}</DialogContent>
      <DialogActions>
        {actions ?? (
          <Button onClick={close}>
            <Message defaultMessage="Close" />
          </Button>
        )}
      </DialogActions>
    </Dialog>
  );
}
