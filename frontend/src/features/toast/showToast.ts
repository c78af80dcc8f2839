// The toast overlay's notices as other windows send them: one toast at a time, emitted to "toast-overlay".
import { emitToWindow } from "../../bridge/ipc";

export type ToastType = "info" | "error";

export interface Toast {
  id: string;
  title: string;
  message: string;
  toastType: ToastType;
  duration?: number;
  action?: string;
}

export interface ToastRequest {
  title: string;
  message: string;
  toastType?: ToastType;
  duration?: number;
  action?: string;
}

export function newToastId(now: number = Date.now()): string {
  return `toast-${now}-${Math.random().toString(36).slice(2, 10)}`;
}

/** Emits the toast to the overlay; waits only for the emit, whose failure is the caller's. */
export async function showToast(request: ToastRequest): Promise<void> {
  const toast: Toast = { id: newToastId(), title: request.title, message: request.message, toastType: request.toastType ?? "info" };
  if (request.duration !== undefined) toast.duration = request.duration;
  if (request.action !== undefined) toast.action = request.action;
  await emitToWindow("toast-overlay", "toast", { toast });
}

export async function dismissToast(): Promise<void> {
  await emitToWindow("toast-overlay", "dismiss-toast", {});
}
