// The chats page: the conversations at the left, the chosen one (the query's `id`) at the right, where the
// user reads it, decides the tools' permission requests and sends the next message.
import AddIcon from "@mui/icons-material/AddCommentOutlined";
import MoreIcon from "@mui/icons-material/MoreHoriz";
import SendIcon from "@mui/icons-material/Send";
import { Box, Button, Divider, IconButton, InputBase, ListItemButton, Menu, MenuItem, Paper, Tooltip, Typography } from "@mui/material";
import { useEffect, useRef, useState } from "react";
import { useIntl } from "react-intl";
import { useSearchParams } from "react-router";
import { getLogger } from "../../bridge/logger";
import { Message, useText } from "../../i18n/Message";
import { FollowingScrollArea, isToolResult, PermissionCard, Thinking, ToolCallLines, ToolResultLine } from "../../kit/Conversation";
import { formatRelativeAge } from "../../kit/format";
import { Markdown } from "../../kit/Markdown";
import { loadChatMessages, loadConversations, removeConversation, resetChatList, startConversation } from "../../state/chats";
import type { ClientState } from "../../state/clientState";
import { useClientState } from "../../state/store";
import type { ChatMessage, Conversation } from "../../types/records";
import { sendChatMessage } from "../assistant/chatRun";
import { resolveToolPermission } from "../assistant/permissions";

const log = getLogger();

function useRelativeAge() {
  const intl = useIntl();
  const t = useText();
  return (time: string) => formatRelativeAge(time, { locale: intl.locale, justNow: t("Just now") });
}

function ConversationRow({ conversation, selected, onSelect, onDelete }: { conversation: Conversation; selected: boolean; onSelect: () => void; onDelete: () => void }) {
  const t = useText();
  const age = useRelativeAge();
  const [menuAt, setMenuAt] = useState<HTMLElement | null>(null);
  return (
    <Box sx={{ position: "relative", "&:hover .row-menu, & .row-menu[aria-expanded='true']": { opacity: 1 } }}>
      <ListItemButton data-testid="conversation-row" data-id={conversation.id} selected={selected} onClick={onSelect} sx={{ borderRadius: 1.5, py: 0.75, pr: 4, mb: 0.25, display: "block" }}>
        <Typography variant="body2" noWrap sx={{ fontWeight: selected ? 600 : 400 }}>
          {conversation.title}
        </Typography>
        <Typography variant="caption" color="text.secondary" component="div" data-testid="conversation-age" noWrap>
          {age(conversation.updatedAt)}
        </Typography>
      </ListItemButton>
      <IconButton
        className="row-menu"
        size="small"
        aria-label={t("Conversation options")}
        aria-haspopup="menu"
        aria-expanded={menuAt ? "true" : "false"}
        onClick={(event) => setMenuAt(event.currentTarget)}
        sx={{ position: "absolute", right: 2, top: "50%", transform: "translateY(-50%)", opacity: 0, "&:focus-visible": { opacity: 1 } }}
      >
        <MoreIcon fontSize="small" />
      </IconButton>
      <Menu anchorEl={menuAt} open={menuAt !== null} onClose={() => setMenuAt(null)}>
        <MenuItem
          onClick={() => {
            setMenuAt(null);
            onDelete();
          }}
        >
          <Message defaultMessage="Delete" />
        </MenuItem>
      </Menu>
    </Box>
  );
}

/** The messages of a conversation the page lists: tool outcomes, and answers unless blank and finished. */
function shownMessages(state: ClientState, conversationId: string): ChatMessage[] {
  const ids = state.chatMessageIdsByConversationId[conversationId] ?? [];
  return ids
    .map((id) => state.chatMessageById[id])
    .filter((m): m is ChatMessage => !!m && !(m.role === "assistant" && m.content.trim() === "" && !state.streamingMessageById[m.id]));
}

function MessageItem({ message }: { message: ChatMessage }) {
  const toolInfoById = useClientState((s) => s.toolInfoById);
  const entry = useClientState((s) => s.streamingMessageById[message.id]);
  if (isToolResult(message)) {
    return (
      <Box sx={{ maxWidth: "100%", alignSelf: "stretch" }}>
        <ToolResultLine message={message} toolInfoById={toolInfoById} />
      </Box>
    );
  }
  const user = message.role === "user";
  return (
    <Box data-testid="chat-message" data-role={message.role} sx={{ maxWidth: "75%", alignSelf: user ? "flex-end" : "flex-start", minWidth: 0 }}>
      <ToolCallLines entry={entry} />
      <Box
        data-testid="chat-bubble"
        sx={{
          px: 1.5,
          py: 1,
          borderRadius: 2,
          bgcolor: user ? "primary.main" : "action.hover",
          color: user ? "primary.contrastText" : "text.primary",
          overflowWrap: "anywhere",
          "& p": { my: 0.5 },
          "& > div > :first-of-type": { mt: 0 },
          "& > div > :last-child": { mb: 0 },
          "& pre": { p: 1, borderRadius: 1, bgcolor: "action.selected", overflowX: "auto", fontSize: 13 },
          "& code": { fontFamily: "monospace", fontSize: "0.9em" },
          "& table": { borderCollapse: "collapse", my: 0.5 },
          "& th, & td": { border: 1, borderColor: "divider", px: 1, py: 0.25 },
          "& a": { color: "inherit" },
        }}
      >
        {message.content.trim() === "" ? (
          <Thinking />
        ) : (
          <div>
            <Markdown text={message.content} />
          </div>
        )}
      </Box>
    </Box>
  );
}

function ConversationView({ conversationId }: { conversationId: string }) {
  const t = useText();
  const messages = useClientState((s) => shownMessages(s, conversationId));
  const listed = useClientState((s) => (s.chatMessageIdsByConversationId[conversationId] ?? []).length);
  const permissions = useClientState((s) => Object.values(s.toolPermissionById).filter((p) => p.status === "pending" && p.conversationId === conversationId));
  const toolInfoById = useClientState((s) => s.toolInfoById);
  const [text, setText] = useState("");
  const [sending, setSending] = useState(false);
  const [followKey, setFollowKey] = useState(0);
  const input = useRef<HTMLInputElement | null>(null);

  const send = () => {
    const trimmed = text.trim();
    if (!trimmed || sending) return;
    setText("");
    setSending(true);
    setFollowKey((k) => k + 1);
    sendChatMessage(conversationId, trimmed)
      .catch((error: unknown) => log.error("Failed to send message", error))
      .finally(() => setSending(false));
  };

  return (
    <Box sx={{ flex: 1, minWidth: 0, display: "flex", flexDirection: "column" }}>
      <FollowingScrollArea resetKey={`${conversationId}:${followKey}`} fadeColor="var(--chats-panel-bg)" sx={{ flex: 1 }}>
        <Box data-testid="conversation-messages" sx={{ display: "flex", flexDirection: "column", gap: 1.25, p: 2 }}>
          {listed === 0 && permissions.length === 0 ? (
            <Typography color="text.secondary" sx={{ textAlign: "center", mt: 4 }}>
              <Message defaultMessage="No messages yet" />
            </Typography>
          ) : (
            <>
              {messages.map((m) => (
                <MessageItem key={m.id} message={m} />
              ))}
              {permissions.map((p) => (
                <PermissionCard
                  key={p.id}
                  permission={p}
                  toolInfo={toolInfoById[p.toolId]}
                  onDecide={({ status, alwaysAllow }) => resolveToolPermission(p.id, status, alwaysAllow)}
                />
              ))}
            </>
          )}
        </Box>
      </FollowingScrollArea>
      <Box sx={{ display: "flex", alignItems: "center", gap: 1, px: 2, py: 1.25, borderTop: 1, borderColor: "divider" }}>
        <InputBase
          inputRef={input}
          value={text}
          placeholder={t("Type a message…")}
          onChange={(event) => setText(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === "Enter" && !event.shiftKey && !event.nativeEvent.isComposing) {
              event.preventDefault();
              send();
            }
          }}
          inputProps={{ "aria-label": t("Type a message…"), "data-testid": "chat-input" }}
          sx={{ flex: 1, px: 1.5, py: 0.5, border: 1, borderColor: "divider", borderRadius: 2, "&.Mui-focused": { borderColor: "primary.main" } }}
        />
        <IconButton color="primary" aria-label={t("Send")} data-testid="chat-send" disabled={sending || text.trim() === ""} onClick={send}>
          <SendIcon />
        </IconButton>
      </Box>
    </Box>
  );
}

function EmptyView({ onCreate }: { onCreate: () => void }) {
  return (
    <Box data-testid="chats-empty-view" sx={{ flex: 1, display: "flex", flexDirection: "column", alignItems: "center", justifyContent: "center", gap: 2, p: 3, textAlign: "center" }}>
      <Typography color="text.secondary">
        <Message defaultMessage="Start a conversation to get things going" />
      </Typography>
      <Button variant="contained" onClick={onCreate}>
        <Message defaultMessage="Create new chat" />
      </Button>
    </Box>
  );
}

export function ChatsPage() {
  const t = useText();
  const [params, setParams] = useSearchParams();
  const selectedId = params.get("id");
  const conversations = useClientState((s) => s.chat.conversationIds.map((id) => s.conversationById[id]).filter((c): c is Conversation => !!c));
  const select = (id: string | null) =>
    setParams(
      (current) => {
        const next = new URLSearchParams(current);
        if (id === null) next.delete("id");
        else next.set("id", id);
        return next;
      },
      { replace: true },
    );

  useEffect(() => {
    loadConversations().catch(() => undefined);
    return () => resetChatList();
  }, []);

  const firstId = conversations[0]?.id;
  useEffect(() => {
    if (!selectedId && firstId) select(firstId);
    // Depends only on these two; `select` is remade each render.
  }, [selectedId, firstId]);

  useEffect(() => {
    if (selectedId) loadChatMessages(selectedId).catch((error: unknown) => log.error("Failed to load chat messages", error));
  }, [selectedId]);

  const create = () => {
    const now = new Date().toISOString();
    startConversation({ id: crypto.randomUUID(), title: t("New conversation"), createdAt: now, updatedAt: now })
      .then((stored) => select(stored.id))
      .catch((error: unknown) => log.error("Failed to create conversation", error));
  };
  const remove = (id: string) => {
    removeConversation(id)
      .then(() => {
        if (id === selectedId) select(null);
      })
      .catch((error: unknown) => log.error("Failed to delete conversation", error));
  };

  return (
    <Box sx={{ height: "100%", width: "100%", p: 2, boxSizing: "border-box", display: "flex" }}>
      <Paper
        variant="outlined"
        data-testid="chats-panel"
        sx={(theme) => ({
          "--chats-panel-bg": theme.palette.background.paper,
          flex: 1,
          minWidth: 0,
          display: "flex",
          borderRadius: 3,
          overflow: "hidden",
        })}
      >
        <Box sx={{ width: 200, flexShrink: 0, display: "flex", flexDirection: "column", minHeight: 0 }}>
          <Box sx={{ display: "flex", alignItems: "center", pl: 2, pr: 1, py: 1.25 }}>
            <Typography variant="h6" component="h1" sx={{ flex: 1, fontWeight: 700 }}>
              <Message defaultMessage="Chats" />
            </Typography>
            <Tooltip title={t("New chat")}>
              <IconButton aria-label={t("New chat")} data-testid="new-chat" onClick={create} size="small">
                <AddIcon fontSize="small" />
              </IconButton>
            </Tooltip>
          </Box>
          <Box data-testid="conversation-list" sx={{ flex: 1, minHeight: 0, overflowY: "auto", px: 1, pb: 1 }}>
            {conversations.length === 0 ? (
              <Typography variant="body2" color="text.secondary" sx={{ px: 1, py: 1 }}>
                <Message defaultMessage="No conversations" />
              </Typography>
            ) : (
              conversations.map((c) => <ConversationRow key={c.id} conversation={c} selected={c.id === selectedId} onSelect={() => select(c.id)} onDelete={() => remove(c.id)} />)
            )}
          </Box>
        </Box>
        <Divider orientation="vertical" flexItem />
        {selectedId ? <ConversationView key={selectedId} conversationId={selectedId} /> : <EmptyView onCreate={create} />}
      </Paper>
    </Box>
  );
}
