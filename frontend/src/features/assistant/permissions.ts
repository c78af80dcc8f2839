// The permission flow that guards each tool call of the assistant: a call runs at once when its tool is
// always allowed; otherwise it waits for the user's decision on a request in the store, for at most 60 s.
import { getLogger } from "../../bridge/logger";
import { decideToolPermission, putToolPermission, type ToolInfo } from "../../state/assistant";
import { getState } from "../../state/store";
import { errorMessage } from "../../utils/common";
import type { ToolExecution } from "./runner";
import { executeTool, toolImplementationOf } from "./tools";

export const PERMISSION_TIMEOUT_MS = 60_000;
export const PERMISSION_POLL_MS = 500;
export const DENIED_BY_USER = "Tool call was denied by user";

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

function isAlwaysAllowed(info: ToolInfo, params: Record<string, unknown>): boolean {
  try {
    return toolImplementationOf(info).getAlwaysAllow(params);
  } catch {
    return false;
  }
}

async function runTool(toolId: string, params: Record<string, unknown>): Promise<ToolExecution> {
  try {
    return { success: true, result: await executeTool(toolId, params) };
  } catch (error) {
    return { success: false, failureReason: errorMessage(error) || String(error) };
  }
}

/** The guarded execution of one call, for the given conversation. */
export async function executeToolWithPermission(
  info: ToolInfo,
  params: Record<string, unknown>,
  reason: string,
  conversationId: string,
): Promise<ToolExecution> {
  if (isAlwaysAllowed(info, params)) return runTool(info.id, params);
  const id = crypto.randomUUID();
  putToolPermission({ id, toolId: info.id, params: { ...params, reason }, status: "pending", conversationId, createdAt: Date.now() });
  for (;;) {
    const request = getState().toolPermissionById[id];
    if (request?.status === "pending" && Date.now() - request.createdAt >= PERMISSION_TIMEOUT_MS) decideToolPermission(id, "denied");
    const status = getState().toolPermissionById[id]?.status;
    if (status === "allowed") return runTool(info.id, params);
    if (status !== "pending") return { success: false, failureReason: DENIED_BY_USER };
    await sleep(PERMISSION_POLL_MS);
  }
}

/** Sets or clears the always-allow mark of a request's tool, whatever its parameters. */
export function setToolAlwaysAllow({ toolId, params, allowed }: { toolId: string; params: Record<string, unknown>; allowed: boolean }): void {
  const info = getState().toolInfoById[toolId];
  if (!info) return;
  try {
    toolImplementationOf(info).setAlwaysAllow(params, allowed);
  } catch (error) {
    getLogger().warning(`Failed to set always allow for ${toolId}: ${String(error)}`);
  }
}

/** Decides a pending request; with `alwaysAllow` the request's tool is marked always allowed first. */
export function resolveToolPermission(permissionId: string, status: "allowed" | "denied", alwaysAllow: boolean): void {
  const request = getState().toolPermissionById[permissionId];
  if (!request) return;
  if (alwaysAllow && request.status === "pending") setToolAlwaysAllow({ toolId: request.toolId, params: request.params, allowed: true });
  decideToolPermission(permissionId, status);
}
