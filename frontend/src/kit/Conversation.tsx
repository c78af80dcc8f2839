// The parts of an assistant conversation that the chats page and the pill's panel both draw: the word
// "Thinking" while an answer is produced, the lines of a run's tool calls and of a tool's outcome, the
// card of a permission request, and the scroll area that follows the end of the conversation.
import BuildIcon from "@mui/icons-material/BuildOutlined";
import InfoIcon from "@mui/icons-material/InfoOutlined";
import { Box, Button, Tooltip, Typography, type SxProps, type Theme } from "@mui/material";
import { keyframes } from "@mui/system";
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { Message, useText } from "../i18n/Message";
import type { StreamingEntry, ToolInfo, ToolPermission } from "../state/assistant";
import type { ChatMessage } from "../types/records";

/** The tool whose calls are each approved: its card shows the whole command and no "Always allow". */
export const TERMINAL_TOOL_ID = "run_terminal_command";

export const isToolResult = (message: ChatMessage) => message.metadata?.type === "tool-result";

const shimmer = keyframes`
  from { background-position: 100% 0; }
  to { background-position: -100% 0; }
`;

/** The word "Thinking" with a light running across it. */
export function Thinking() {
  return (
    <Box
      component="span"
      data-testid="thinking"
      sx={{
        display: "inline-block",
        backgroundImage: "linear-gradient(90deg, currentColor 0%, currentColor 35%, rgba(255,255,255,0.95) 50%, currentColor 65%, currentColor 100%)",
        backgroundSize: "200% 100%",
        backgroundClip: "text",
        WebkitBackgroundClip: "text",
        WebkitTextFillColor: "transparent",
        opacity: 0.75,
        animation: `${shimmer} 1.6s linear infinite`,
      }}
    >
      <Message defaultMessage="Thinking" />
    </Box>
  );
}

/** One italic line per tool call of a run: "Using paste…" while it runs, "Used paste" once done. */
export function ToolCallLines({ entry }: { entry: StreamingEntry | undefined }) {
  if (!entry || entry.toolCalls.length === 0) return null;
  return (
    <Box data-testid="tool-calls" sx={{ mb: 0.5 }}>
      {entry.toolCalls.map((call) => (
        <Typography key={call.toolCallId} variant="caption" component="div" sx={{ fontStyle: "italic", opacity: 0.7 }}>
          {call.done ? <Message defaultMessage="Used {tool}" values={{ tool: call.toolName }} /> : <Message defaultMessage="Using {tool}…" values={{ tool: call.toolName }} />}
        </Typography>
      ))}
    </Box>
  );
}

/** Whether an element's text is cut by its width. */
function useIsCut<T extends HTMLElement>(text: string) {
  const ref = useRef<T | null>(null);
  const [cut, setCut] = useState(false);
  useLayoutEffect(() => {
    const element = ref.current;
    if (!element) return;
    const measure = () => setCut(element.scrollWidth > element.clientWidth);
    measure();
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(measure);
    observer?.observe(element);
    return () => observer?.disconnect();
  }, [text]);
  return { ref, cut };
}

/** A tool's outcome: the tool's title and the model's reason, on one line; its whole text as a tooltip when cut. */
export function ToolResultLine({ message, toolInfoById }: { message: ChatMessage; toolInfoById: Record<string, ToolInfo> }) {
  const toolName = String(message.metadata?.toolName ?? "");
  const reason = typeof message.metadata?.reason === "string" ? message.metadata.reason : "";
  const text = `${toolInfoById[toolName]?.description ?? toolName}${reason ? ` — ${reason}` : ""}`;
  const { ref, cut } = useIsCut<HTMLSpanElement>(text);
  return (
    <Box data-testid="tool-result" sx={{ display: "flex", alignItems: "center", gap: 0.75, minWidth: 0, opacity: 0.8 }}>
      <BuildIcon sx={{ fontSize: 14, flexShrink: 0 }} />
      <Tooltip title={cut ? text : ""} placement="top-start">
        <Typography ref={ref} variant="body2" component="span" noWrap sx={{ minWidth: 0 }}>
          {text}
        </Typography>
      </Tooltip>
    </Box>
  );
}

/** The request's parameters but the model's reason, or null when it has no others. */
export function shownParameters(params: Record<string, unknown>): Record<string, unknown> | null {
  const rest = Object.fromEntries(Object.entries(params).filter(([key]) => key !== "reason"));
  return Object.keys(rest).length > 0 ? rest : null;
}

export type PermissionDecision = { status: "allowed" | "denied"; alwaysAllow: boolean };

/**
 * A pending permission request: the tool's title with its parameters behind an information icon, the
 * reason, and the buttons. Each button reports its decision on the mouse press; the press goes no further
 * (in the pill it would reach the pill beneath).
 */
export function PermissionCard({
  permission,
  toolInfo,
  onDecide,
  sx,
}: {
  permission: ToolPermission;
  toolInfo: ToolInfo | undefined;
  onDecide: (decision: PermissionDecision) => void;
  sx?: SxProps<Theme>;
}) {
  const t = useText();
  const params = shownParameters(permission.params);
  const reason = typeof permission.params.reason === "string" ? permission.params.reason : "";
  const terminal = permission.toolId === TERMINAL_TOOL_ID;
  const command = terminal && typeof permission.params.command === "string" ? permission.params.command : null;
  const button = (label: ReactNode, decision: PermissionDecision, testId: string, variant: "text" | "outlined" | "contained") => (
    <Button
      size="small"
      variant={variant}
      data-testid={testId}
      sx={{ fontSize: 13, minWidth: 0, textTransform: "none" }}
      onMouseDown={(event) => {
        if (event.button !== 0) return;
        event.preventDefault();
        event.stopPropagation();
        onDecide(decision);
      }}
      // Keyboard users press with Enter or Space, which gives a click without a mouse press.
      onClick={(event) => {
        if (event.detail === 0) onDecide(decision);
      }}
    >
      {label}
    </Button>
  );
  return (
    <Box
      data-testid="permission-card"
      data-permission-id={permission.id}
      sx={[{ border: 1, borderColor: "divider", borderRadius: 2, p: 1.5, maxWidth: "75%", alignSelf: "flex-start", boxSizing: "border-box" }, ...(Array.isArray(sx) ? sx : [sx])]}
    >
      <Box sx={{ display: "flex", alignItems: "center", gap: 0.5 }}>
        <Typography variant="subtitle2" component="span" sx={{ fontWeight: 700 }}>
          {toolInfo?.description ?? permission.toolId}
        </Typography>
        {params && (
          <Tooltip
            title={
              <Box component="pre" data-testid="permission-params" sx={{ m: 0, fontFamily: "monospace", fontSize: 12, whiteSpace: "pre-wrap", wordBreak: "break-word" }}>
                {JSON.stringify(params, null, 2)}
              </Box>
            }
          >
            <InfoIcon data-testid="permission-info" aria-label={t("Parameters")} tabIndex={0} sx={{ fontSize: 16, opacity: 0.7 }} />
          </Tooltip>
        )}
      </Box>
      {reason && (
        <Typography variant="caption" component="div" sx={{ opacity: 0.75 }}>
          {reason}
        </Typography>
      )}
      {command !== null && (
        <Box
          component="pre"
          data-testid="permission-command"
          sx={{ m: 0, mt: 1, p: 1, borderRadius: 1, bgcolor: "action.hover", fontFamily: "monospace", fontSize: 12, whiteSpace: "pre-wrap", wordBreak: "break-all", maxHeight: 160, overflowY: "auto" }}
        >
          {command}
        </Box>
      )}
      <Box sx={{ display: "flex", gap: 1, mt: 1, flexWrap: "wrap" }}>
        {button(<Message defaultMessage="Deny" />, { status: "denied", alwaysAllow: false }, "permission-deny", "text")}
        {button(<Message defaultMessage="Allow" />, { status: "allowed", alwaysAllow: false }, "permission-allow", "contained")}
        {!terminal && button(<Message defaultMessage="Always allow" />, { status: "allowed", alwaysAllow: true }, "permission-always", "outlined")}
      </Box>
    </Box>
  );
}

const STICK_DISTANCE = 32;

/**
 * A scrolling column that follows its end: it sticks while its end is at most 32 px below the visible
 * area, goes to the end when `resetKey` changes, and keeps up with growing content while it sticks. Fades
 * show at an edge beyond which more content lies.
 */
export function FollowingScrollArea({ resetKey, children, fadeColor, sx }: { resetKey: unknown; children: ReactNode; fadeColor: string; sx?: SxProps<Theme> }) {
  const viewport = useRef<HTMLDivElement | null>(null);
  const content = useRef<HTMLDivElement | null>(null);
  const sticks = useRef(true);
  const [fades, setFades] = useState({ top: false, bottom: false });

  const measure = useCallback(() => {
    const el = viewport.current;
    if (!el) return;
    const below = el.scrollHeight - el.clientHeight - el.scrollTop;
    setFades({ top: el.scrollTop > 1, bottom: below > 1 });
    return below;
  }, []);
  const toEnd = useCallback(() => {
    const el = viewport.current;
    if (!el) return;
    el.scrollTop = el.scrollHeight;
    measure();
  }, [measure]);

  useEffect(() => {
    sticks.current = true;
    const frame = requestAnimationFrame(toEnd);
    return () => cancelAnimationFrame(frame);
  }, [resetKey, toEnd]);

  useEffect(() => {
    const el = viewport.current;
    const inner = content.current;
    if (!el || !inner || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => (sticks.current ? toEnd() : measure()));
    observer.observe(el);
    observer.observe(inner);
    return () => observer.disconnect();
  }, [toEnd, measure]);

  const fade = (edge: "top" | "bottom", shown: boolean) => (
    <Box
      aria-hidden
      data-testid={`fade-${edge}`}
      data-shown={shown ? "true" : "false"}
      sx={{
        position: "absolute",
        left: 0,
        right: 0,
        [edge]: 0,
        height: STICK_DISTANCE,
        pointerEvents: "none",
        opacity: shown ? 1 : 0,
        transition: "opacity 150ms",
        background: `linear-gradient(to ${edge === "top" ? "bottom" : "top"}, ${fadeColor}, transparent)`,
      }}
    />
  );

  return (
    <Box sx={[{ position: "relative", minHeight: 0, display: "flex", flexDirection: "column" }, ...(Array.isArray(sx) ? sx : [sx])]}>
      <Box
        ref={viewport}
        data-testid="conversation-scroll"
        onScroll={() => {
          const below = measure();
          if (below !== undefined) sticks.current = below <= STICK_DISTANCE;
        }}
        sx={{ flex: 1, minHeight: 0, overflowY: "auto" }}
      >
        <Box ref={content}>{children}</Box>
      </Box>
      {fade("top", fades.top)}
      {fade("bottom", fades.bottom)}
    </Box>
  );
}
