// Paired machines, this machine's remote receiver, and the files the front end keeps in the back end's
// storage folder.
import { byteList } from "../bridge/byteList";
import { invokeCommand } from "../bridge/ipc";
import type { PairedRemoteDevice, RemoteReceiverStatus } from "../types/records";

export function getPairedRemoteDeviceRepository() {
  return {
    listPairedRemoteDevices: () => invokeCommand("paired_remote_device_list", {}),
    upsertPairedRemoteDevice: (args: PairedRemoteDevice) =>
      invokeCommand("paired_remote_device_upsert", { args }),
    async deletePairedRemoteDevice(id: string): Promise<void> {
      await invokeCommand("paired_remote_device_delete", { args: { id } });
    },
  };
}

export function getRemoteReceiverRepository() {
  return {
    getRemoteReceiverStatus: () => invokeCommand("remote_receiver_status", {}),
    startRemoteReceiver: (port: number | null | undefined) =>
      invokeCommand("remote_receiver_start", { args: { port: port ?? null } }),
    async stopRemoteReceiver(): Promise<RemoteReceiverStatus> {
      await invokeCommand("remote_receiver_stop", {});
      return invokeCommand("remote_receiver_status", {});
    },
  };
}

function asByteList(data: unknown): unknown {
  return data instanceof ArrayBuffer || ArrayBuffer.isView(data) ? byteList(data) : data;
}

export function getStorageRepository() {
  return {
    async uploadData({ path, data }: { path: string; data: unknown }): Promise<void> {
      await invokeCommand("storage_upload_data", { args: { path, data: asByteList(data) } });
    },
    getDownloadUrl: (path: string) => invokeCommand("storage_get_download_url", { path }),
    async existsMany(paths: string[]): Promise<boolean[]> {
      if (paths.length === 0) return [];
      return invokeCommand("storage_exists_many", { paths });
    },
  };
}
