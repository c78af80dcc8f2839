// The multi-device dialog's actions: the receiver, the invite, pairing, the transport test and the trusted
// devices. Each shows its own notice or error; preference saves report their failure themselves.
import { getLogger } from "../../bridge/logger";
import { getPairedRemoteDeviceRepository, getRemoteReceiverRepository } from "../../repos/remoteRepositories";
import { errorText, showErrorSnackbar, showSnackbar } from "../../state/notices";
import { dropPairedDevice, putPairedDevice, setRemoteReceiverStatus } from "../../state/remote";
import { getState } from "../../state/store";
import type { PairedRemoteDevice } from "../../types/records";
import { getOsPlatform } from "../../utils/common";
import { invokeCommand } from "../../bridge/ipc";
import { setRemoteOutputEnabled, setRemoteReceiverPort, setRemoteTargetDeviceId } from "../user/setters";
import { decodeInvite, encodeInvite } from "./invite";

const log = getLogger();

export const RECEIVER_NOT_RUNNING = "Enable the multi-device receiver first so Rarova can generate an invite.";
export const INVITE_COPIED = "Multi-device pairing invite copied.";
export const PORT_INVALID = "Receiver port must be a positive integer.";
export const PORT_UNCHANGED = "Receiver port is already up to date.";
export const PORT_RESTARTED = "Receiver port updated and receiver restarted.";
export const PORT_SAVED = "Receiver port saved.";
export const PAIR_RECEIVER_FIRST = "Pair a receiver first.";
export const SELECT_RECEIVER_FIRST = "Select a paired receiver first.";
export const TEST_ACKNOWLEDGED = "Remote test acknowledged.";
export const TEST_MESSAGE = "remote-transport-test";
export const DEVICE_DELETED = "Trusted device deleted";
export const RECEIVER_FIELDS_REQUIRED = "Name, device ID, receiver address, and shared secret are required.";
export const SENDER_FIELDS_REQUIRED = "Name, device ID, and shared secret are required.";

/** The text of a failure: a command's own text, or an error's message. */
export const failureText = (error: unknown) => (error instanceof Error ? error.message : errorText(error));

/** The paired devices, newest first. */
export function sortedDevices(byId: Record<string, PairedRemoteDevice>): PairedRemoteDevice[] {
  return Object.values(byId).sort((a, b) => (a.pairedAt < b.pairedAt ? 1 : a.pairedAt > b.pairedAt ? -1 : 0));
}

export async function refreshReceiverStatus(): Promise<void> {
  setRemoteReceiverStatus(await getRemoteReceiverRepository().getRemoteReceiverStatus());
}

/** The receiver switch: on starts it with the saved port, off stops it. */
export async function switchReceiver(on: boolean): Promise<void> {
  try {
    const repo = getRemoteReceiverRepository();
    const status = on ? await repo.startRemoteReceiver(getState().userPrefs?.remoteReceiverPort ?? null) : await repo.stopRemoteReceiver();
    setRemoteReceiverStatus(status);
  } catch (error) {
    log.error("Failed to switch the remote receiver:", error);
    showErrorSnackbar(failureText(error));
  }
}

export async function copyInvite(): Promise<void> {
  const status = getState().remoteReceiverStatus;
  if (!status) return;
  if (!status.enabled || !status.listenAddress || status.port === null || status.port === undefined) {
    showErrorSnackbar(RECEIVER_NOT_RUNNING);
    return;
  }
  try {
    await navigator.clipboard.writeText(encodeInvite(status, getOsPlatform()));
  } catch (error) {
    log.error("Failed to copy the pairing invite:", error);
    showErrorSnackbar(failureText(error));
    return;
  }
  showSnackbar(INVITE_COPIED, { mode: "success" });
}

/** Pairs with the receiver of an invite and routes dictation to it. Throws (after showing it) on failure. */
export async function importInvite(text: string): Promise<PairedRemoteDevice> {
  let device: PairedRemoteDevice;
  try {
    const invite = decodeInvite(text);
    device = await invokeCommand("remote_sender_pair_with_receiver", {
      args: {
        receiverDeviceId: invite.receiverDeviceId,
        receiverName: invite.receiverDeviceName,
        receiverPlatform: invite.receiverPlatform,
        receiverAddress: invite.receiverAddress,
        pairingCode: invite.pairingCode,
      },
    });
  } catch (error) {
    log.error("Failed to import the pairing invite:", error);
    showErrorSnackbar(failureText(error));
    throw error;
  }
  putPairedDevice(device);
  // The preference setters show their own failure texts.
  const wasActive = getState().userPrefs?.remoteTargetDeviceId === device.id;
  await setRemoteTargetDeviceId(device.id);
  if (wasActive) await setRemoteOutputEnabled(true);
  showSnackbar(`Paired with ${device.name}.`, { mode: "success" });
  return device;
}

/** "Apply" of the receiver port field. */
export async function applyReceiverPort(text: string): Promise<void> {
  const trimmed = text.trim();
  let port: number | null = null;
  if (trimmed !== "") {
    if (!/^\d+$/.test(trimmed) || Number(trimmed) <= 0) {
      showErrorSnackbar(PORT_INVALID);
      return;
    }
    port = Number(trimmed);
  }
  const saved = getState().userPrefs?.remoteReceiverPort ?? null;
  if (port === saved) {
    showSnackbar(PORT_UNCHANGED);
    return;
  }
  try {
    await setRemoteReceiverPort(port);
  } catch {
    return;
  }
  if (getState().remoteReceiverStatus?.enabled) {
    try {
      const repo = getRemoteReceiverRepository();
      setRemoteReceiverStatus(await repo.stopRemoteReceiver());
      setRemoteReceiverStatus(await repo.startRemoteReceiver(port));
    } catch (error) {
      log.error("Failed to restart the remote receiver:", error);
      showErrorSnackbar(failureText(error));
      return;
    }
    showSnackbar(PORT_RESTARTED, { mode: "success" });
  } else {
    showSnackbar(PORT_SAVED, { mode: "success" });
  }
}

/** "Send transcript to another device": on picks the newest receiver when none is chosen. */
export async function switchRemoteOutput(on: boolean): Promise<void> {
  const state = getState();
  if (on && !state.userPrefs?.remoteTargetDeviceId) {
    const first = sortedDevices(state.pairedRemoteDeviceById).find((d) => d.role === "receiver");
    if (!first) {
      showErrorSnackbar(PAIR_RECEIVER_FIRST);
      return;
    }
    await setRemoteTargetDeviceId(first.id);
  }
  await setRemoteOutputEnabled(on);
}

export async function sendTransportTest(): Promise<void> {
  const target = getState().userPrefs?.remoteTargetDeviceId;
  if (!target) {
    showErrorSnackbar(SELECT_RECEIVER_FIRST);
    return;
  }
  try {
    await invokeCommand("remote_sender_deliver_final_text", { args: { targetDeviceId: target, text: TEST_MESSAGE, mode: "test" } });
  } catch (error) {
    log.error("Remote transport test failed:", error);
    showErrorSnackbar(failureText(error));
    return;
  }
  showSnackbar(TEST_ACKNOWLEDGED, { mode: "success" });
}

export interface TrustedDeviceDraft {
  name: string;
  deviceId: string;
  role: "receiver" | "sender";
  platform: string;
  address: string;
  sharedSecret: string;
}

/** The form's missing-field text, or null when it can be saved. */
export function trustedDeviceProblem(draft: TrustedDeviceDraft): string | null {
  const missing = !draft.name.trim() || !draft.deviceId.trim() || !draft.sharedSecret.trim() || (draft.role === "receiver" && !draft.address.trim());
  if (!missing) return null;
  return draft.role === "receiver" ? RECEIVER_FIELDS_REQUIRED : SENDER_FIELDS_REQUIRED;
}

/** Stores a trusted device entered by hand; throws with the text to show. */
export async function saveTrustedDevice(draft: TrustedDeviceDraft): Promise<PairedRemoteDevice> {
  const problem = trustedDeviceProblem(draft);
  if (problem) throw new Error(problem);
  const id = draft.deviceId.trim();
  const existing = getState().pairedRemoteDeviceById[id];
  const address = draft.address.trim();
  const saved = await getPairedRemoteDeviceRepository().upsertPairedRemoteDevice({
    id,
    name: draft.name.trim(),
    platform: draft.platform,
    role: draft.role,
    sharedSecret: draft.sharedSecret.trim(),
    pairedAt: existing?.pairedAt ?? new Date().toISOString(),
    lastSeenAt: null,
    lastKnownAddress: draft.role === "receiver" ? address : null,
    trusted: true,
  });
  putPairedDevice(saved);
  return saved;
}

export async function deleteTrustedDevice(device: PairedRemoteDevice): Promise<void> {
  try {
    await getPairedRemoteDeviceRepository().deletePairedRemoteDevice(device.id);
  } catch (error) {
    log.error("Failed to delete the trusted device:", error);
    showErrorSnackbar(failureText(error));
    return;
  }
  dropPairedDevice(device.id);
  if (getState().userPrefs?.remoteTargetDeviceId === device.id) {
    await setRemoteTargetDeviceId(null).catch(() => undefined);
  }
  showSnackbar(DEVICE_DELETED, { mode: "success" });
}

export async function copyText(text: string, notice: string): Promise<void> {
  try {
    await navigator.clipboard.writeText(text);
  } catch (error) {
    log.error("Failed to copy to the clipboard:", error);
    showErrorSnackbar(failureText(error));
    return;
  }
  showSnackbar(notice, { mode: "success" });
}
