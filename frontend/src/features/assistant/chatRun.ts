// One request of the assistant: the user's message stored, then the chat agent run on the conversation,
// its answer streamed into the store and each iteration's messages written to the database.
import { getLogger } from "../../bridge/logger";
import { getChatMessageRepository } from "../../repos";
import {
  addStreamingToolCall,
  appendStreamingText,
  beginStreamingMessage,
  dropStreamingEntry,
  markStreamingToolCallDone,
  replaceStreamedMessage,
  type ToolInfo,
} from "../../state/assistant";
import { appendChatMessage } from "../../state/chats";
import type { ClientState } from "../../state/clientState";
import { getState } from "../../state/store";
import type { ChatMessage } from "../../types/records";
import { hasEnterpriseTarget } from "../enterprise/enterprise";
import { apiKeyRecordOf, createTextGenerationRepository, type ChatMessageInput, type ToolCall } from "../llm/chatClient";
import { executeToolWithPermission } from "./permissions";
import { AgentRunner, type AgentProvider, type AgentTool } from "./runner";
import { toolScopeFilter } from "./tools";

export const NO_PROVIDER = "No LLM provider configured";

const KEYLESS_PROVIDERS = ["ollama", "openai-compatible", "claude-oauth"];

export const ChatAgentConfig = {
  agentType: "chat",
  systemPrompt: [
    "You are a helpful assistant running on the user's desktop with access to tools.",
    "Use the available tools when needed to help the user.",
    "When the user refers to something on their screen, read the context using your tools — don't ask them to paste it.",
    "After completing a task, deliver the result using the appropriate tool (e.g. paste text into their field) and respond concisely.",
    "Iteratively solve larger tasks, break them down into smaller steps and use your tools to complete each step, delivering results as you go.",
  ].join(" "),
  maxIterations: 20,
  getToolFilter: (conversationId: string) => toolScopeFilter(conversationId),
} as const;

/** The model client of the assistant's settings, or null when none can run. */
export function resolveAgentProvider(state: ClientState = getState()): AgentProvider | null {
  const { mode, selectedApiKeyId } = state.settings.agentMode;
  // The hosted service these two would use is not part of this build.
  if (hasEnterpriseTarget() || mode === "cloud" || mode !== "api") return null;
  const key = apiKeyRecordOf(state, selectedApiKeyId);
  if (!key || !(key.keyFull || KEYLESS_PROVIDERS.includes(key.provider))) return null;
  const { repo } = createTextGenerationRepository(
    { mode: "api", provider: key.provider || "groq", apiKeyId: key.id, apiKeyValue: key.keyFull ?? "", postProcessingModel: key.postProcessingModel },
    state,
  );
  return repo ? { streamChat: (input) => repo.streamChat(input) } : null;
}

const nowIso = () => new Date().toISOString();

/** The conversation as the model reads it, rebuilt from the store's messages in their order. */
export function historyOf(conversationId: string, state: ClientState = getState()): ChatMessageInput[] {
  const history: ChatMessageInput[] = [];
  for (const id of state.chatMessageIdsByConversationId[conversationId] ?? []) {
    const message = state.chatMessageById[id];
    if (!message) continue;
    const metadata = message.metadata;
    if (metadata?.type === "tool-result") {
      history.push({ role: "tool", toolCallId: String(metadata.toolCallId ?? ""), content: message.content });
    } else if (message.role === "assistant") {
      const entry = { role: "assistant" } as Extract<ChatMessageInput, { role: "assistant" }>;
      if (message.content) entry.content = message.content;
      if (Array.isArray(metadata?.toolCalls)) entry.toolCalls = metadata.toolCalls as ToolCall[];
      history.push(entry);
    } else if (message.role === "user") {
      history.push({ role: "user", content: message.content });
    }
  }
  return history;
}

function agentToolOf(info: ToolInfo, conversationId: string): AgentTool {
  return {
    name: info.id,
    description: `${info.description}. ${info.instructions}`,
    parameters: info.schema,
    execute: ({ params, reason }) => executeToolWithPermission(info, params, reason, conversationId),
  };
}

interface Iteration {
  messageId: string;
  text: string;
  calls: ToolCall[];
  reasons: Map<string, string>;
}

/** One run of the chat agent on the conversation. */
export async function runChatAgent(conversationId: string): Promise<void> {
  const log = getLogger();
  const provider = resolveAgentProvider();
  if (!provider) throw new Error(NO_PROVIDER);
  const filter = ChatAgentConfig.getToolFilter(conversationId);
  const tools = Object.values(getState().toolInfoById)
    .filter(filter)
    .map((info) => agentToolOf(info, conversationId));
  const runner = new AgentRunner({ provider, tools, systemPrompt: ChatAgentConfig.systemPrompt, maxIterations: ChatAgentConfig.maxIterations });

  let current: Iteration | null = null;
  const store = async (iteration: Iteration) => {
    const held = getState().chatMessageById[iteration.messageId];
    if (!held) return;
    const message: ChatMessage = {
      ...held,
      content: iteration.text,
      metadata: iteration.calls.length > 0 ? { type: "reasoning", toolCalls: iteration.calls } : null,
    };
    replaceStreamedMessage(await getChatMessageRepository().createChatMessage(message));
  };

  try {
    for await (const event of runner.run(historyOf(conversationId))) {
      switch (event.type) {
        case "iteration-start": {
          if (current) {
            await store(current);
            current = null;
          }
          const messageId = crypto.randomUUID();
          beginStreamingMessage({ id: messageId, conversationId, role: "assistant", content: "", createdAt: nowIso(), metadata: null });
          current = { messageId, text: "", calls: [], reasons: new Map() };
          break;
        }
        case "text-delta":
          if (!current) break;
          current.text += event.text;
          appendStreamingText(current.messageId, event.text);
          break;
        case "tool-call-start": {
          if (!current) break;
          current.calls.push({ id: event.toolCallId, name: event.toolName, arguments: JSON.stringify(event.args) });
          const reason = event.args.reason;
          if (typeof reason === "string" && reason) current.reasons.set(event.toolCallId, reason);
          addStreamingToolCall(current.messageId, event.toolCallId, event.toolName);
          break;
        }
        case "tool-call-result": {
          const reason = current?.reasons.get(event.toolCallId);
          await appendChatMessage({
            id: crypto.randomUUID(),
            conversationId,
            role: "system",
            content: event.result,
            createdAt: nowIso(),
            metadata: { type: "tool-result", toolCallId: event.toolCallId, toolName: event.toolName, ...(reason ? { reason } : {}) },
          });
          if (current) markStreamingToolCallDone(current.messageId, event.toolCallId);
          if (event.toolName === "end_conversation") runner.abort();
          break;
        }
        case "finish":
          if (event.reason === "error") log.warning(`Agent run ended by a model failure: ${event.error ?? ""}`);
          else log.info(`Agent run finished: ${event.reason}`);
          if (current) {
            await store(current);
            current = null;
          }
          break;
      }
    }
  } catch (error) {
    log.error("Agent error", error);
  } finally {
    // A message left unwritten by a failure stays in the store only, without its streaming entry.
    if (current) dropStreamingEntry((current as Iteration).messageId);
  }
}

/** Stores the user's message and runs the chat agent; resolves when the run has finished. */
export async function sendChatMessage(conversationId: string, text: string): Promise<void> {
  await appendChatMessage({ id: crypto.randomUUID(), conversationId, role: "user", content: text, createdAt: nowIso(), metadata: null });
  await runChatAgent(conversationId);
}
