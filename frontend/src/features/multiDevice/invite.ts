// The invite code a receiver copies and a sender imports: "qorda-pair:" and the unpadded base64url form of
// the receiver's JSON (keys in a fixed order).
import type { RemoteReceiverStatus } from "../../types/records";

export const INVITE_PREFIX = "qorda-pair:";
export const NOT_AN_INVITE = "Pair code is not a valid Rarova remote invite.";
export const INVITE_INCOMPLETE = "Pair code is missing required receiver information.";

export interface RemoteInvite {
  version: 1;
  receiverDeviceId: string;
  receiverDeviceName: string;
  receiverPlatform: string;
  receiverAddress: string;
  pairingCode: string;
}

function toBase64Url(text: string): string {
  const bytes = new TextEncoder().encode(text);
  let binary = "";
  for (const byte of bytes) binary += String.fromCharCode(byte);
  return btoa(binary).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
}

function fromBase64Url(text: string): string {
  let base64 = text.replace(/-/g, "+").replace(/_/g, "/");
  while (base64.length % 4 !== 0) base64 += "=";
  const binary = atob(base64);
  const bytes = Uint8Array.from(binary, (c) => c.charCodeAt(0));
  return new TextDecoder("utf-8", { fatal: true }).decode(bytes);
}

/** The invite of a running receiver (the caller has checked that it listens on a known address and port). */
export function encodeInvite(status: RemoteReceiverStatus, windowPlatform: string): string {
  const invite: RemoteInvite = {
    version: 1,
    receiverDeviceId: status.deviceId,
    receiverDeviceName: status.deviceName,
    receiverPlatform: status.devicePlatform || windowPlatform,
    receiverAddress: `${status.listenAddress}:${status.port}`,
    pairingCode: status.pairingCode ?? "",
  };
  return INVITE_PREFIX + toBase64Url(JSON.stringify(invite));
}

const filled = (value: unknown) => typeof value === "string" && value !== "";

/** Reads an invite back; throws with the text to show when it is not one. */
export function decodeInvite(text: string): RemoteInvite {
  const trimmed = text.trim();
  if (!trimmed.startsWith(INVITE_PREFIX)) throw new Error(NOT_AN_INVITE);
  const parsed: unknown = JSON.parse(fromBase64Url(trimmed.slice(INVITE_PREFIX.length)));
  const invite = (parsed ?? {}) as Record<string, unknown>;
  const complete =
    typeof parsed === "object" &&
    invite.version === 1 &&
    filled(invite.receiverDeviceId) &&
    filled(invite.receiverDeviceName) &&
    filled(invite.receiverPlatform) &&
    filled(invite.receiverAddress) &&
    filled(invite.pairingCode);
  if (!complete) throw new Error(INVITE_INCOMPLETE);
  return invite as unknown as RemoteInvite;
}
