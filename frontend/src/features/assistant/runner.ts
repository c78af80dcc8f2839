// The assistant's agent loop: model call, tool calls, model call again, until the model answers without
// calling a tool, a tool ends the conversation, the stream fails or the iterations run out. It knows
// nothing of the store: what it does is told through its events.
import type { ChatEvent, ChatInput, ChatMessageInput, ToolCall } from "../llm/chatClient";

export interface ToolExecution {
  success: boolean;
  result?: unknown;
  failureReason?: string;
}

export interface AgentTool {
  name: string;
  description: string;
  parameters: Record<string, unknown>;
  execute(call: { params: Record<string, unknown>; reason: string }): Promise<ToolExecution>;
}

export interface AgentProvider {
  streamChat(input: ChatInput): AsyncIterable<ChatEvent>;
}

export interface AgentRunnerConfig {
  provider: AgentProvider;
  tools: AgentTool[];
  systemPrompt: string;
  maxIterations?: number;
}

export type FinishReason = "stop" | "error" | "aborted" | "max-iterations";

export type RunnerEvent =
  | { type: "iteration-start"; iteration: number }
  | { type: "text-delta"; text: string }
  | { type: "tool-call-start"; toolCallId: string; toolName: string; args: Record<string, unknown> }
  | { type: "tool-call-result"; toolCallId: string; toolName: string; result: string; isError: boolean }
  | { type: "finish"; reason: FinishReason; text: string; messages: ChatMessageInput[]; error?: string };

export const DEFAULT_MAX_ITERATIONS = 30;

export const REASON_PROPERTY = { type: "string", description: "Why you are calling this tool" } as const;

/** A copy of the schema that also asks for the model's reason, last among the required parameters. */
export function withReason(schema: Record<string, unknown>): Record<string, unknown> {
  const properties = { ...((schema.properties as Record<string, unknown> | undefined) ?? {}), reason: { ...REASON_PROPERTY } };
  const required = [...((schema.required as string[] | undefined) ?? []), "reason"];
  return { ...schema, properties, required };
}

function parseArguments(text: string): Record<string, unknown> {
  try {
    const value: unknown = JSON.parse(text);
    return value && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
  } catch {
    return {};
  }
}

const failureText = (error: unknown) => (error instanceof Error ? error.message : String(error));

export class AgentRunner {
  private aborted = false;
  private readonly maxIterations: number;

  constructor(private readonly config: AgentRunnerConfig) {
    this.maxIterations = config.maxIterations ?? DEFAULT_MAX_ITERATIONS;
  }

  /** Asks the loop to stop before its next tool call or iteration. */
  abort(): void {
    this.aborted = true;
  }

  buildInput(messages: ChatMessageInput[]): ChatInput {
    const input: ChatInput = { messages: [{ role: "system", content: this.config.systemPrompt }, ...messages] };
    if (this.config.tools.length > 0) {
      input.tools = this.config.tools.map((tool) => ({ name: tool.name, description: tool.description, parameters: withReason(tool.parameters) }));
      input.toolChoice = "auto";
    }
    return input;
  }

  async *run(history: readonly ChatMessageInput[]): AsyncGenerator<RunnerEvent> {
    const messages: ChatMessageInput[] = [...history];
    for (let iteration = 0; iteration < this.maxIterations; iteration++) {
      if (this.aborted) {
        yield { type: "finish", reason: "aborted", text: "", messages };
        return;
      }
      yield { type: "iteration-start", iteration };
      let text = "";
      const calls: ToolCall[] = [];
      try {
        for await (const chunk of this.config.provider.streamChat(this.buildInput(messages))) {
          if (this.aborted) break;
          if (chunk.type === "text-delta") {
            text += chunk.text;
            yield { type: "text-delta", text: chunk.text };
          } else if (chunk.type === "tool-call") {
            calls.push({ id: chunk.id, name: chunk.name, arguments: chunk.arguments });
          }
        }
      } catch (error) {
        yield { type: "finish", reason: "error", text: "", messages, error: failureText(error) };
        return;
      }
      if (this.aborted) {
        yield { type: "finish", reason: "aborted", text: "", messages };
        return;
      }
      const assistant: ChatMessageInput = { role: "assistant", content: text };
      if (!text) delete (assistant as { content?: string }).content;
      if (calls.length > 0) assistant.toolCalls = calls;
      messages.push(assistant);
      if (calls.length === 0) {
        yield { type: "finish", reason: "stop", text, messages };
        return;
      }
      yield* this.processToolCalls(messages, calls);
    }
    yield { type: "finish", reason: "max-iterations", text: "", messages };
  }

  /** Runs the calls one after another, appending each outcome to the history as a tool message. */
  async *processToolCalls(messages: ChatMessageInput[], calls: readonly ToolCall[]): AsyncGenerator<RunnerEvent> {
    for (const call of calls) {
      if (this.aborted) return;
      const args = parseArguments(call.arguments);
      yield { type: "tool-call-start", toolCallId: call.id, toolName: call.name, args };
      const { reason, ...params } = args;
      const tool = this.config.tools.find((t) => t.name === call.name);
      let result: string;
      let isError: boolean;
      if (!tool) {
        result = `Unknown tool: ${call.name}`;
        isError = true;
      } else {
        const outcome = await tool.execute({ params, reason: typeof reason === "string" ? reason : "" });
        if (outcome.success) {
          result = typeof outcome.result === "string" ? outcome.result : JSON.stringify(outcome.result ?? {});
          isError = false;
        } else {
          result = outcome.failureReason || "Tool execution failed";
          isError = true;
        }
      }
      messages.push({ role: "tool", toolCallId: call.id, content: result });
      yield { type: "tool-call-result", toolCallId: call.id, toolName: call.name, result, isError };
    }
  }
}
