// Store changes of remote dictation.
import type { PairedRemoteDevice, RemoteReceiverStatus } from "../types/records";
import { updateState } from "./store";

export function setRemoteReceiverStatus(status: RemoteReceiverStatus | null): void {
  updateState((state) => {
    state.remoteReceiverStatus = status;
  });
}

/** The paired devices as listed: the map holds exactly these. */
export function putPairedDevices(devices: readonly PairedRemoteDevice[]): void {
  updateState((state) => {
    state.pairedRemoteDeviceById = Object.fromEntries(devices.map((d) => [d.id, d]));
  });
}

export function putPairedDevice(device: PairedRemoteDevice): void {
  updateState((state) => {
    state.pairedRemoteDeviceById[device.id] = device;
  });
}

export function dropPairedDevice(id: string): void {
  updateState((state) => {
    delete state.pairedRemoteDeviceById[id];
  });
}
