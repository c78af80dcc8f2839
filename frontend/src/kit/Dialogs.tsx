// The two dialogs the pages are made of: a confirmation, and a form with its fields' validation texts.
// Both keep their button disabled while their action runs and stay open when it fails.
import { Alert, Box, Button, CircularProgress, Dialog, DialogActions, DialogContent, DialogTitle, TextField, type TextFieldProps } from "@mui/material";
import { createContext, useContext, useState, type FormEvent, type ReactNode } from "react";
import { getLogger } from "../bridge/logger";
import { Message } from "../i18n/Message";
import { errorText } from "../state/notices";

const log = getLogger();

/** Runs an action once at a time; its failure becomes the text to show. */
function useRunning() {
  const [running, setRunning] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const run = async (action: () => Promise<unknown> | unknown): Promise<boolean> => {
    if (running) return false;
    setRunning(true);
    setFailure(null);
    try {
      await action();
      return true;
    } catch (error) {
      log.error("Dialog action failed:", error);
      setFailure(error instanceof Error ? error.message : errorText(error));
      return false;
    } finally {
      setRunning(false);
    }
  };
  return { running, failure, run, clear: () => setFailure(null) };
}

export function ConfirmDialog({
  open,
  title,
  children,
  confirmLabel,
  destructive,
  confirmDisabled,
  onConfirm,
  onClose,
  testId,
}: {
  open: boolean;
  title: ReactNode;
  children?: ReactNode;
  confirmLabel: ReactNode;
  destructive?: boolean;
  confirmDisabled?: boolean;
  /** Closes the dialog when it resolves; a failure keeps it open with the error shown. */
  onConfirm: () => Promise<unknown> | unknown;
  onClose: () => void;
  testId?: string;
}) {
  const { running, failure, run, clear } = useRunning();
  const close = () => {
    if (running) return;
    clear();
    onClose();
  };
  return (
    <Dialog open={open} onClose={close} data-testid={testId} maxWidth="xs" fullWidth>
      <DialogTitle>{title}</DialogTitle>
      <DialogContent>
        {children}
        {failure && (
          <Alert severity="error" sx={{ mt: 2 }}>
            {failure}
          </Alert>
        )}
      </DialogContent>
      <DialogActions>
        <Button onClick={close} disabled={running}>
          <Message defaultMessage="Cancel" />
        </Button>
        <Button
          variant="contained"
          color={destructive ? "error" : "primary"}
          disabled={running || confirmDisabled}
          startIcon={running ? <CircularProgress size={16} color="inherit" /> : undefined}
          onClick={() => void run(onConfirm).then((done) => done && onClose())}
        >
          {confirmLabel}
        </Button>
      </DialogActions>
    </Dialog>
  );
}

const FormContext = createContext({ attempted: false });

/**
 * A dialog around a form. Enter in a field or the submit button submits; while `invalid` the submit shows
 * each field's validation text and does nothing else. A failed submit keeps the dialog open and shows the
 * error above the buttons.
 */
export function FormDialog({
  open,
  title,
  submitLabel,
  invalid,
  onSubmit,
  onClose,
  children,
  maxWidth = "sm",
  submitDisabled,
  secondaryAction,
  testId,
}: {
  open: boolean;
  title: ReactNode;
  submitLabel: ReactNode;
  invalid?: boolean;
  /** Keeps the submit button (and Enter) from submitting, for forms that show no validation text. */
  submitDisabled?: boolean;
  /** A button at the left of the actions (a delete beside the form's own buttons). */
  secondaryAction?: ReactNode;
  onSubmit: () => Promise<unknown> | unknown;
  onClose: () => void;
  children: ReactNode;
  maxWidth?: "xs" | "sm" | "md";
  testId?: string;
}) {
  const { running, failure, run, clear } = useRunning();
  const [attempted, setAttempted] = useState(false);
  const close = () => {
    if (running) return;
    clear();
    setAttempted(false);
    onClose();
  };
  const submit = (event?: FormEvent) => {
    event?.preventDefault();
    if (submitDisabled) return;
    setAttempted(true);
    if (invalid) return;
    void run(onSubmit).then((done) => {
      if (!done) return;
      setAttempted(false);
      onClose();
    });
  };
  return (
    <Dialog open={open} onClose={close} maxWidth={maxWidth} fullWidth data-testid={testId} slotProps={{ paper: { component: "form", onSubmit: submit, noValidate: true } as object }}>
      <DialogTitle>{title}</DialogTitle>
      <DialogContent>
        <FormContext.Provider value={{ attempted }}>{children}</FormContext.Provider>
        {failure && (
          <Alert severity="error" sx={{ mt: 2 }}>
            {failure}
          </Alert>
        )}
      </DialogContent>
      <DialogActions>
        {secondaryAction && <Box sx={{ flex: 1, display: "flex" }}>{secondaryAction}</Box>}
        <Button onClick={close} disabled={running}>
          <Message defaultMessage="Cancel" />
        </Button>
        <Button type="submit" variant="contained" disabled={running || submitDisabled} startIcon={running ? <CircularProgress size={16} color="inherit" /> : undefined}>
          {submitLabel}
        </Button>
      </DialogActions>
    </Dialog>
  );
}

/**
 * A text field of a form dialog. Its validation text (already looked up) shows once the field was left
 * or a submit was tried, and marks the field as in error.
 */
export function FormTextField({ validation, ...props }: TextFieldProps & { validation?: string | null }) {
  const { attempted } = useContext(FormContext);
  const [touched, setTouched] = useState(false);
  const shown = validation && (touched || attempted) ? validation : null;
  return (
    <TextField
      fullWidth
      margin="dense"
      {...props}
      onBlur={(event) => {
        setTouched(true);
        props.onBlur?.(event);
      }}
      error={Boolean(shown) || props.error}
      helperText={shown ?? props.helperText}
    />
  );
}
