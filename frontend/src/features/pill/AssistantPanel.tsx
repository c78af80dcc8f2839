// The assistant's panel above the pill: the user's last request, the answers as they come, the tool
// outcomes, the open permission requests and, in typing mode, a text field. It only draws the pill
// window's copy of the store; every action is an event to the main window.
import CloseIcon from "@mui/icons-material/Close";
import OpenInNewIcon from "@mui/icons-material/OpenInNew";
import PersonIcon from "@mui/icons-material/PersonOutlined";
import SendIcon from "@mui/icons-material/ArrowUpward";
import { Box, IconButton, InputBase, ThemeProvider, createTheme, Typography } from "@mui/material";
import { Fragment, memo, useEffect, useRef, useState, type MouseEvent, type ReactNode } from "react";
import { emitToWindow, invokeCommand } from "../../bridge/ipc";
import { Message, useText } from "../../i18n/Message";
import { FollowingScrollArea, isToolResult, PermissionCard, Thinking, ToolCallLines, ToolResultLine } from "../../kit/Conversation";
import { shortRequest } from "../../kit/format";
import { Markdown } from "../../kit/Markdown";
import type { ClientState } from "../../state/clientState";
import { useClientState } from "../../state/store";
import type { ChatMessage } from "../../types/records";

export const PANEL_SIZES = {
  compact: { width: 424, height: 120 },
  expanded: { width: 572, height: 258 },
  typing: { width: 572, height: 338 },
} as const;
const INPUT_ROW = 48;
/** Room left under the list for the pill, which is drawn over the panel's lower part. */
const PILL_ROOM = 48;
const PANEL_BG = "rgba(0,0,0,0.96)";

// The panel is dark whatever the main window's scheme.
const PANEL_THEME = createTheme({ palette: { mode: "dark", primary: { main: "#8ab4f8" } }, typography: { fontSize: 13, button: { textTransform: "none" } } });

const emitMain = (event: string, payload: Record<string, unknown> = {}) =>
  emitToWindow("main", event, payload).catch((error: unknown) => console.error(`Failed to emit ${event}`, error));

/** A press that acts at once and never reaches the pill beneath. */
const onPress = (action: () => void) => (event: MouseEvent) => {
  if (event.button !== 0) return;
  event.preventDefault();
  event.stopPropagation();
  action();
};

/** What the panel lists and shows of the pill's conversation. */
export function pillConversation(state: ClientState) {
  const id = state.pillConversationId;
  const messages = (id ? (state.chatMessageIdsByConversationId[id] ?? []) : []).map((m) => state.chatMessageById[m]).filter((m): m is ChatMessage => !!m);
  const lastUser = [...messages].reverse().find((m) => m.role === "user");
  return {
    id,
    count: messages.length,
    request: shortRequest(lastUser?.content),
    listed: messages.filter((m) => m.role !== "user" && !(m.role === "assistant" && m.content.trim() === "" && !state.streamingMessageById[m.id])),
    permissions: id ? Object.values(state.toolPermissionById).filter((p) => p.status === "pending" && p.conversationId === id) : [],
  };
}

function PanelButton({ label, onActivate, children, testId }: { label: string; onActivate: () => void; children: ReactNode; testId: string }) {
  return (
    <IconButton
      size="small"
      aria-label={label}
      data-testid={testId}
      onMouseDown={onPress(onActivate)}
      onClick={(event) => {
        if (event.detail === 0) onActivate();
      }}
      sx={{ color: "rgba(255,255,255,0.7)", bgcolor: "rgba(255,255,255,0.06)", width: 26, height: 26, "&:hover": { bgcolor: "rgba(255,255,255,0.14)" } }}
    >
      {children}
    </IconButton>
  );
}

function PanelItem({ message }: { message: ChatMessage }) {
  const toolInfoById = useClientState((s) => s.toolInfoById);
  const entry = useClientState((s) => s.streamingMessageById[message.id]);
  return (
    <Box data-testid="panel-item" sx={{ minWidth: 0 }}>
      <ToolCallLines entry={entry} />
      {isToolResult(message) ? (
        <ToolResultLine message={message} toolInfoById={toolInfoById} />
      ) : message.content.trim() === "" ? (
        <Thinking />
      ) : (
        <Box
          sx={{
            fontSize: 14,
            lineHeight: 1.5,
            overflowWrap: "anywhere",
            "& p": { my: 0.5 },
            "& > :first-of-type": { mt: 0 },
            "& > :last-child": { mb: 0 },
            "& pre": { p: 1, borderRadius: 1, bgcolor: "rgba(255,255,255,0.08)", overflowX: "auto", fontSize: 12 },
            "& code": { fontFamily: "monospace" },
            "& table": { borderCollapse: "collapse" },
            "& th, & td": { border: "1px solid rgba(255,255,255,0.2)", px: 1 },
          }}
        >
          <Markdown text={message.content} />
        </Box>
      )}
    </Box>
  );
}

function TypingRow({ focusSoon }: { focusSoon: boolean }) {
  const t = useText();
  const [text, setText] = useState("");
  const field = useRef<HTMLInputElement | null>(null);
  useEffect(() => {
    if (!focusSoon) return;
    const timer = setTimeout(() => field.current?.focus(), 100);
    return () => clearTimeout(timer);
  }, [focusSoon]);
  const send = () => {
    const trimmed = text.trim();
    if (!trimmed) return;
    setText("");
    void emitMain("assistant-typed-message", { text: trimmed });
  };
  return (
    <Box sx={{ height: INPUT_ROW, flexShrink: 0, display: "flex", alignItems: "center", gap: 1, px: 1.5, borderTop: "1px solid rgba(255,255,255,0.08)", boxSizing: "border-box" }}>
      <InputBase
        inputRef={field}
        value={text}
        placeholder={t("Type a message...")}
        onChange={(event) => setText(event.target.value)}
        onKeyDown={(event) => {
          if (event.key === "Enter" && !event.shiftKey && !event.nativeEvent.isComposing) {
            event.preventDefault();
            send();
          }
        }}
        inputProps={{ "aria-label": t("Type a message..."), "data-testid": "panel-input" }}
        sx={{ flex: 1, color: "#fff", fontSize: 14 }}
      />
      <IconButton
        size="small"
        aria-label={t("Send")}
        data-testid="panel-send"
        disabled={text.trim() === ""}
        onMouseDown={onPress(send)}
        onClick={(event) => {
          if (event.detail === 0) send();
        }}
        sx={{ width: 30, height: 30, bgcolor: "primary.main", color: "#000", "&:hover": { bgcolor: "primary.light" }, "&.Mui-disabled": { bgcolor: "rgba(255,255,255,0.12)", color: "rgba(255,255,255,0.3)" } }}
      >
        <SendIcon sx={{ fontSize: 18 }} />
      </IconButton>
    </Box>
  );
}

// The only part of the panel that follows the phase: every dictation changes it twice, and the rest of the
// panel (closed while dictating) is not drawn again for it.
function PanelQuestion() {
  const recording = useClientState((s) => s.overlayPhase === "recording");
  return (
    <Typography
      data-testid="panel-question"
      data-bright={recording ? "true" : "false"}
      sx={{ fontSize: 15, fontWeight: 500, color: recording ? "rgba(255,255,255,0.95)" : "rgba(255,255,255,0.55)", transition: "color 200ms" }}
    >
      <Message defaultMessage="What can I help you with?" />
    </Typography>
  );
}

/** Takes no properties: it is drawn again only for the parts of the store it reads. */
export const AssistantPanel = memo(function AssistantPanel() {
  const t = useText();
  const open = useClientState((s) => s.activeRecordingMode === "agent");
  const typing = useClientState((s) => s.activeRecordingMode === "agent" && s.assistantInputMode === "type");
  const conversation = useClientState(pillConversation);
  const toolInfoById = useClientState((s) => s.toolInfoById);
  const compact = !typing && conversation.count === 0 && conversation.permissions.length === 0;
  const form = typing ? "typing" : compact ? "compact" : "expanded";
  const size = PANEL_SIZES[form];

  const close = () => void emitMain("assistant-mode-close");
  const openInMain = () => {
    if (conversation.id) void emitMain("open-pill-conversation", { conversationId: conversation.id });
    invokeCommand("surface_main_window", {})
      .catch((error: unknown) => console.error("Failed to surface the main window", error))
      .finally(() => void emitMain("assistant-mode-close"));
  };

  return (
    <ThemeProvider theme={PANEL_THEME}>
      <Box
        data-testid="assistant-panel"
        data-open={open ? "true" : "false"}
        data-form={form}
        aria-hidden={!open}
        sx={{
          position: "absolute",
          left: "50%",
          bottom: 4,
          width: size.width,
          height: size.height,
          transform: open ? "translateX(-50%)" : "translateX(-50%) translateY(12px) scale(0.96)",
          opacity: open ? 1 : 0,
          pointerEvents: open ? "auto" : "none",
          transition: "opacity 220ms, transform 340ms, width 340ms, height 340ms",
          borderRadius: "24px",
          bgcolor: PANEL_BG,
          border: "1px solid rgba(255,255,255,0.12)",
          backdropFilter: "blur(20px)",
          boxSizing: "border-box",
          overflow: "hidden",
          display: "flex",
          flexDirection: "column",
          color: "#fff",
          fontFamily: '"Roboto","Helvetica","Arial",sans-serif',
        }}
      >
        <Box sx={{ display: "flex", alignItems: "center", gap: 0.75, px: 1.5, pt: 1.25, pb: 0.5, flexShrink: 0 }}>
          <PanelButton label={t("Close assistant")} onActivate={close} testId="panel-close">
            <CloseIcon sx={{ fontSize: 16 }} />
          </PanelButton>
          {!compact && (
            <PanelButton label={t("Open in main window")} onActivate={openInMain} testId="panel-open-main">
              <OpenInNewIcon sx={{ fontSize: 15 }} />
            </PanelButton>
          )}
          <Box sx={{ flex: 1 }} />
          {!compact && conversation.request && (
            <Box data-testid="panel-request" aria-label={t("Your request")} sx={{ display: "flex", alignItems: "center", gap: 0.5, maxWidth: "66%", minWidth: 0, color: "rgba(255,255,255,0.6)" }}>
              <PersonIcon sx={{ fontSize: 14, flexShrink: 0 }} />
              <Typography variant="caption" noWrap data-testid="panel-request-text" sx={{ fontSize: 12 }}>
                {conversation.request}
              </Typography>
            </Box>
          )}
        </Box>
        {compact ? (
          <Box sx={{ position: "absolute", top: 0, left: 0, right: 0, height: size.height - PILL_ROOM, display: "flex", alignItems: "center", justifyContent: "center", pointerEvents: "none" }}>
            <PanelQuestion />
          </Box>
        ) : (
          <FollowingScrollArea resetKey={`${open}:${conversation.id}`} fadeColor={PANEL_BG} sx={{ flex: 1 }}>
            <Box data-testid="panel-list" sx={{ px: 2.5, py: 1, display: "flex", flexDirection: "column" }}>
              {conversation.listed.map((m, index) => (
                <Fragment key={m.id}>
                  {index > 0 && <Box aria-hidden sx={{ width: 36, height: "1px", bgcolor: "rgba(255,255,255,0.16)", my: 1.25, alignSelf: "center" }} />}
                  <PanelItem message={m} />
                </Fragment>
              ))}
              {conversation.permissions.map((p) => (
                <PermissionCard
                  key={p.id}
                  permission={p}
                  toolInfo={toolInfoById[p.toolId]}
                  onDecide={({ status, alwaysAllow }) => void emitMain("overlay-resolve-permission", { permissionId: p.id, status, alwaysAllow })}
                  sx={{ mt: 1.25, maxWidth: "100%", alignSelf: "stretch", borderColor: "rgba(255,255,255,0.2)", bgcolor: "rgba(255,255,255,0.04)" }}
                />
              ))}
            </Box>
          </FollowingScrollArea>
        )}
        {typing ? <TypingRow focusSoon={typing} /> : !compact && <Box sx={{ height: PILL_ROOM, flexShrink: 0 }} />}
      </Box>
    </ThemeProvider>
  );
});
