// The enterprise target file and the organisation policy. No policy is ever filled in here, so every policy
// question has its unrestricted answer and the application behaves as a personal installation.
import { invokeCommand } from "../../bridge/ipc";
import { getLogger } from "../../bridge/logger";
import type { ClientState } from "../../state/clientState";
import { clearEnterprisePolicy } from "../../state/enterprise";
import { getState } from "../../state/store";

export type EnterpriseTarget = Record<string, unknown> & { gatewayUrl?: string };

let target: EnterpriseTarget | null = null;

export function enterpriseTarget(): EnterpriseTarget | null {
  return target;
}

export function hasEnterpriseTarget(): boolean {
  return target !== null;
}

/** Reads "enterprise.json" through the back end and keeps the last result; never fails. */
export async function loadEnterpriseTarget(): Promise<EnterpriseTarget | null> {
  const log = getLogger();
  log.verbose("Loading enterprise target");
  let path: string | null = null;
  let raw: string | null = null;
  try {
    [path, raw] = await invokeCommand("read_enterprise_target", {});
  } catch {
    [path, raw] = [null, null];
  }
  let parsed: EnterpriseTarget | null = null;
  if (raw != null) {
    try {
      const value: unknown = JSON.parse(raw);
      parsed = typeof value === "object" && value !== null && !Array.isArray(value) ? (value as EnterpriseTarget) : null;
    } catch {
      parsed = null;
    }
  }
  target = parsed;
  log.verbose("Enterprise target reloaded from", { path, raw }, parsed);
  clearEnterprisePolicy();
  return parsed;
}

export const mayChangePostProcessing = (s: ClientState) => s.enterpriseConfig?.allowChangePostProcessing ?? true;
export const mayChangeTranscriptionMethod = (s: ClientState) =>
  s.enterpriseConfig?.allowChangeTranscriptionMethod ?? true;
export const multiDeviceAllowed = (s: ClientState) => s.enterpriseConfig?.allowMultiDeviceMode ?? true;
export const mayChangeStylingMode = (s: ClientState) =>
  s.enterpriseConfig ? s.enterpriseConfig.stylingMode === "any" : true;
export function effectiveStylingMode(s: ClientState, userStylingMode: string | null | undefined): string {
  const policy = s.enterpriseConfig;
  if (policy && policy.stylingMode !== "any") return policy.stylingMode;
  return userStylingMode || "app";
}
export const assistantModeOn = (s: ClientState) =>
  s.isEnterprise ? (s.enterpriseConfig?.assistantModeEnabled ?? false) : s.local.assistantModeEnabled;
export const powerModeOn = (s: ClientState) =>
  s.isEnterprise ? (s.enterpriseConfig?.powerModeEnabled ?? false) : s.local.powerModeEnabled;
export const emailSignInAllowed = (s: ClientState) =>
  s.isEnterprise ? (s.enterpriseConfig?.allowEmailSignIn ?? true) : true;
export const postProcessingSwitchedOffByPolicy = (s: ClientState) => s.enterpriseConfig?.allowPostProcessing === false;
export const devContextMenuAllowed = (s: ClientState = getState()) => s.enterpriseConfig?.allowDevTools ?? true;
