// The main window keeps the overlays' copies of the state they display: a snapshot when an overlay
// announces itself, then each mirrored key whenever its value changes.
import { emitToWindow, listenEvent, type WindowLabel } from "../../bridge/ipc";
import type { ClientState } from "../../state/clientState";
import { adoptMirroredSlices } from "../../state/mirror";
import { getState, subscribeState } from "../../state/store";
import { deepEqual } from "../../utils/deepEqual";

export const MIRRORED_KEYS = [
  "activeRecordingMode",
  "hotkeyById",
  "pillConversationId",
  "translationTargetOverride",
  "assistantInputMode",
  "chatMessageById",
  "chatMessageIdsByConversationId",
  "userPrefs",
  "userById",
  "auth",
  "onboarding",
  "toneById",
  "enterpriseConfig",
  "toolPermissionById",
  "toolInfoById",
  "streamingMessageById",
  "colorTheme",
] as const;

export const OVERLAY_WINDOWS: WindowLabel[] = ["pill-overlay", "toast-overlay"];

const emit = (label: WindowLabel, payload: Record<string, unknown>) =>
  emitToWindow(label, "overlay_sync", payload).catch((error) => console.error("Failed to sync overlay", error));

function pick(state: ClientState, key: string): unknown {
  return (state as unknown as Record<string, unknown>)[key];
}

/** Starts the publisher in the main window; the answer stops it. */
export function startOverlaySync(): () => void {
  const sent = new Map<string, unknown>();
  const publish = (state: ClientState) => {
    for (const key of MIRRORED_KEYS) {
      const value = pick(state, key);
      if (sent.has(key) && deepEqual(sent.get(key), value)) continue;
      sent.set(key, value);
      for (const label of OVERLAY_WINDOWS) void emit(label, { [key]: value ?? null });
    }
  };
  const unsubscribe = subscribeState((state) => publish(state));
  let stopListening: (() => void) | null = null;
  let gone = false;
  listenEvent<{ windowLabel?: string }>("overlay_ready", (p) => {
    const label = p?.windowLabel as WindowLabel;
    if (!OVERLAY_WINDOWS.includes(label)) return;
    const state = getState();
    const snapshot: Record<string, unknown> = {};
    for (const key of MIRRORED_KEYS) snapshot[key] = pick(state, key) ?? null;
    void emit(label, snapshot);
  }).then(
    (stop) => (gone ? stop() : (stopListening = stop)),
    (error) => console.error("Failed to listen for overlay_ready", error),
  );
  publish(getState());
  return () => {
    gone = true;
    unsubscribe();
    stopListening?.();
  };
}

/** In an overlay: merges every "overlay_sync" payload into the store at the top level. */
export function mergeOverlaySync(payload: Record<string, unknown>): void {
  adoptMirroredSlices(payload as Partial<ClientState>);
}
