// The back end's pill settings, kept in step by the main window whenever their inputs change.
import { invokeCommand } from "../../bridge/ipc";
import type { ClientState } from "../../state/clientState";
import { getState, subscribeState } from "../../state/store";
import { deepEqual } from "../../utils/deepEqual";
import { getActiveToneIds, getSelectedToneId, getStylingMode, getToneById } from "../tones/selectors";

/** The name of the current tone, else "-". */
export function pillToneName(state: ClientState): string {
  return getToneById(state, getSelectedToneId(state))?.name || "-";
}

export function pillSettingsOf(state: ClientState) {
  const raw = state.userPrefs?.dictationPillVisibility;
  const visibility = raw === "hidden" || raw === "while_active" || raw === "persistent" ? raw : "while_active";
  let size = "dictation";
  if (state.activeRecordingMode === "agent") {
    const id = state.pillConversationId;
    const messages = id ? (state.chatMessageIdsByConversationId[id] ?? []) : [];
    // Decided requests stay in the store; only an open one of this conversation needs the room.
    const permissions = Object.values(state.toolPermissionById).filter((p) => p.status === "pending" && p.conversationId === id);
    size = state.assistantInputMode === "type" ? "assistant_typing" : messages.length > 0 || permissions.length > 0 ? "assistant_expanded" : "assistant_compact";
  }
  const manual = getStylingMode(state) === "manual";
  return {
    hover: { enabled: visibility === "persistent" },
    visibility: { visibility },
    size: { size },
    style: { count: manual ? getActiveToneIds(state).length : 0, name: pillToneName(state) },
  };
}

const COMMANDS = { hover: "set_pill_hover_enabled", visibility: "set_pill_visibility", size: "set_pill_window_size", style: "notify_pill_style_info" } as const;

export function startPillSettingsSync(): () => void {
  const sent: Partial<Record<keyof typeof COMMANDS, unknown>> = {};
  const push = (state: ClientState) => {
    const next = pillSettingsOf(state);
    for (const key of Object.keys(COMMANDS) as (keyof typeof COMMANDS)[]) {
      if (key in sent && deepEqual(sent[key], next[key])) continue;
      sent[key] = next[key];
      invokeCommand(COMMANDS[key], next[key]).catch((error) => console.error(`Failed to ${COMMANDS[key]}`, error));
    }
  };
  push(getState());
  return subscribeState((state) => push(state));
}
