// The main window's transient notices: the snackbar and the confetti burst.
import { updateState } from "./store";

export interface SnackbarOptions {
  mode?: "info" | "success" | "error";
  duration?: number;
  transitionDuration?: number;
}

export function snackbarDurationFor(message: string, duration?: number): number {
  if (duration !== undefined) return duration;
  return message.length > 100 ? 10000 : 5000;
}

export function showSnackbar(message: string, options: SnackbarOptions = {}): void {
  updateState((state) => {
    state.snackbarMessage = message;
    state.snackbarCounter += 1;
    state.snackbarMode = options.mode ?? "info";
    state.snackbarDuration = snackbarDurationFor(message, options.duration);
    state.snackbarTransitionDuration = options.transitionDuration;
  });
}

/** The text form of an error value: a text unchanged, an error object as "Name: message". */
export function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return `${error.name}: ${error.message}`;
  return String(error);
}

export function showErrorSnackbar(error: unknown): void {
  showSnackbar(errorText(error), { mode: "error" });
}

export function fireConfetti(): void {
  updateState((state) => {
    state.confettiCounter += 1;
  });
}

/** The burst has fallen; a later one starts from nothing. */
export function clearConfetti(): void {
  updateState((state) => {
    state.confettiCounter = 0;
  });
}
