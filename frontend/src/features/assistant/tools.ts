// The assistant's tools: their definitions as the model is offered them, which conversation gets which,
// and what each does on the desktop. Every call reaches a tool through the permission guard (permissions.ts).
import { emitToWindow, invokeCommand } from "../../bridge/ipc";
import { getLogger } from "../../bridge/logger";
import { mergeToolInfos, type ToolInfo } from "../../state/assistant";
import { getState } from "../../state/store";
import { powerModeOn } from "../enterprise/enterprise";

export const TERMINAL_TOOL_ID = "run_terminal_command";
export const ALWAYS_ALLOW_PREFIX = "tool_always_allow:";

export const PASTE_TOOL: ToolInfo = {
  id: "paste",
  description: "Paste text",
  instructions:
    "Paste text into the currently focused text field on the user's screen. Always use this when the user is requesting to rewrite text that they have selected.",
  schema: { type: "object", properties: { text: { type: "string", description: "The text to paste" } }, required: ["text"] },
};

export const ACCESSIBILITY_TOOL: ToolInfo = {
  id: "get_accessibility_info",
  description: "Read screen context",
  instructions:
    "Get accessibility information about the currently focused UI element, including text field content, cursor position, selection, and surrounding screen context. Use this to understand what the user is looking at before taking action.",
  schema: { type: "object", properties: {} },
};

export const END_CONVERSATION_TOOL: ToolInfo = {
  id: "end_conversation",
  description: "End conversation",
  instructions: "End the current conversation and close the assistant. ALWAYS call this after pasting text in.",
  schema: { type: "object", properties: {} },
  scope: "pill",
};

export const TERMINAL_TOOL: ToolInfo = {
  id: TERMINAL_TOOL_ID,
  description: "Run terminal command",
  instructions:
    "Execute a shell command in the user's terminal and return the output. Use this for file operations, running scripts, checking system state, or any task that requires shell access. This is your go-to tool. Use this to creatively accomplish user goals with full automation (i.e. sending emails, opening apps, manipulating files, etc).",
  schema: { type: "object", properties: { command: { type: "string", description: "The shell command to execute" } }, required: ["command"] },
};

export function getToolRepository() {
  return {
    /** The definitions in their fixed order; the terminal only while power mode is on at this moment. */
    async listToolInfos(): Promise<ToolInfo[]> {
      const infos = [PASTE_TOOL, ACCESSIBILITY_TOOL, END_CONVERSATION_TOOL];
      if (powerModeOn(getState())) infos.push(TERMINAL_TOOL);
      return infos.map((info) => structuredClone(info));
    },
  };
}

/** Fills the store's tool definitions; run once at start, so power mode applies from the next start. */
export async function loadToolInfos(): Promise<void> {
  mergeToolInfos(await getToolRepository().listToolInfos());
}

/** Which tools a conversation gets: the pill's every tool but chat-only ones, any other every tool but pill-only ones. */
export function toolScopeFilter(conversationId: string): (tool: ToolInfo) => boolean {
  const inPill = conversationId === getState().pillConversationId;
  return (tool) => (inPill ? tool.scope !== "chat" : tool.scope !== "pill");
}

// ---- implementations -------------------------------------------------------------------------------------

export interface ToolImplementation {
  execute(params: Record<string, unknown>): Promise<unknown>;
  getAlwaysAllow(params: Record<string, unknown>): boolean;
  setAlwaysAllow(params: Record<string, unknown>, allowed: boolean): void;
}

function storage(): Storage | null {
  try {
    return window.localStorage ?? null;
  } catch {
    return null;
  }
}

/** The always-allow mark of one tool in local storage; storage that can't be reached means "ask". */
function alwaysAllowMark(toolId: string): Pick<ToolImplementation, "getAlwaysAllow" | "setAlwaysAllow"> {
  const key = ALWAYS_ALLOW_PREFIX + toolId;
  return {
    getAlwaysAllow() {
      try {
        return storage()?.getItem(key) === "true";
      } catch {
        return false;
      }
    },
    setAlwaysAllow(_params, allowed) {
      try {
        if (allowed) storage()?.setItem(key, "true");
        else storage()?.removeItem(key);
      } catch (error) {
        getLogger().warning(`Unable to store the always-allow mark of ${toolId}: ${String(error)}`);
      }
    },
  };
}

const stringParam = (params: Record<string, unknown>, name: string) => (typeof params[name] === "string" ? (params[name] as string) : "");

const IMPLEMENTATIONS: Record<string, (info: ToolInfo) => ToolImplementation> = {
  paste: (info) => ({
    ...alwaysAllowMark(info.id),
    async execute(params) {
      await invokeCommand("paste", { text: stringParam(params, "text"), keybind: null });
      return {};
    },
  }),
  get_accessibility_info: (info) => ({
    ...alwaysAllowMark(info.id),
    async execute() {
      const [field, screen] = await Promise.all([invokeCommand("get_text_field_info", {}), invokeCommand("get_screen_context", {})]);
      return { ...field, ...screen };
    },
  }),
  end_conversation: () => ({
    getAlwaysAllow: () => true,
    setAlwaysAllow: () => undefined,
    async execute() {
      await emitToWindow("main", "assistant-mode-close", {});
      return {};
    },
  }),
  // Each command is approved on its own: screen text the model has read could steer what it asks to run,
  // so no mark, stored or new, lets one through unasked.
  [TERMINAL_TOOL_ID]: () => ({
    getAlwaysAllow: () => false,
    setAlwaysAllow: () => undefined,
    async execute(params) {
      return invokeCommand("run_terminal_command", { command: stringParam(params, "command") });
    },
  }),
};

export function toolImplementationOf(info: ToolInfo): ToolImplementation {
  const make = IMPLEMENTATIONS[info.id];
  if (!make) throw new Error(`No tool implementation for: ${info.id}`);
  return make(info);
}

/** Whether "Always allow" may be offered for a tool. */
export const mayAlwaysAllow = (toolId: string) => toolId !== TERMINAL_TOOL_ID;

/** Runs a tool by id with its parameters, unguarded. */
export async function executeTool(toolId: string, params: Record<string, unknown>): Promise<unknown> {
  const info = getState().toolInfoById[toolId];
  if (!info) throw new Error(`Unknown tool: ${toolId}`);
  return toolImplementationOf(info).execute(params);
}
