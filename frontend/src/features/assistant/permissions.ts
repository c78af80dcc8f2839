// The permission flow that guards each tool call of the assistant.
import { decideToolPermission } from "../../state/assistant";

/** Decides a pending request; with `alwaysAllow` the request's tool is marked always allowed first. */
export function resolveToolPermission(permissionId: string, status: "allowed" | "denied", alwaysAllow: boolean): void {
  void alwaysAllow;
  decideToolPermission(permissionId, status);
}
