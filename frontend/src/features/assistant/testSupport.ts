// For the assistant's tests: a model that answers from a script in place of the real client, given to
// `vi.mock("../llm/chatClient", …)`; without a script the real clients are built.
import type { ChatEvent, ChatInput } from "../llm/chatClient";

type ChatClientModule = typeof import("../llm/chatClient");

export const script = { turns: null as null | ((input: ChatInput, index: number) => ChatEvent[]), inputs: [] as ChatInput[] };

/** Each model call answers the next turn; the last one repeats. */
export function model(...turns: ChatEvent[][]): void {
  script.inputs = [];
  script.turns = (_input, index) => turns[Math.min(index, turns.length - 1)];
}

export function resetModel(): void {
  script.turns = null;
  script.inputs = [];
}

export function scriptedChatClient(real: ChatClientModule): ChatClientModule {
  return {
    ...real,
    createTextGenerationRepository: (...args: Parameters<ChatClientModule["createTextGenerationRepository"]>) => {
      const built = real.createTextGenerationRepository(...args);
      const turns = script.turns;
      if (!turns || !built.repo) return built;
      return {
        ...built,
        repo: {
          ...built.repo,
          async *streamChat(input: ChatInput) {
            script.inputs.push(structuredClone(input));
            for (const chunk of turns(input, script.inputs.length - 1)) yield chunk;
          },
        },
      };
    },
  };
}

export const text = (t: string): ChatEvent => ({ type: "text-delta", text: t });
export const call = (id: string, name: string, args: Record<string, unknown> = {}): ChatEvent => ({ type: "tool-call", id, name, arguments: JSON.stringify(args) });
export const done: ChatEvent = { type: "finish", finishReason: "stop" };
