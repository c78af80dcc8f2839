// The focused application as an application target: registered the first time it is seen (or when it had
// no icon yet), keeping an existing target's tone and paste keybind. The stored targets are read first when
// the start-up load has not done it: a registration that has not seen the stored row would overwrite the
// user's tone and paste key with none.
import { invokeCommand } from "../../bridge/ipc";
import { getLogger } from "../../bridge/logger";
import { getAppTargetRepository } from "../../repos/recordRepositories";
import { getStorageRepository } from "../../repos/remoteRepositories";
import { putAppTarget } from "../../state/appTargets";
import { getState } from "../../state/store";
import type { AppTarget } from "../../types/records";
import { loadAppTargets } from "./appTargetActions";

export interface CurrentAppInfo {
  appId: string;
  appName: string;
  iconBase64?: string | null;
  isSelf: boolean;
}

export function appTargetIdOf(appId: string): string {
  const id = appId
    .trim()
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, "_")
    .replace(/^_+|_+$/g, "");
  return id || `app_target_${crypto.randomUUID().replace(/-/g, "")}`;
}

// The icons live under the signed-in account's folder; nobody signs in to this build.
export const appIconPath = (id: string) => `unknown-user/app-icons/${id}.png`;

function decodeBase64(text: string): Uint8Array {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

/**
 * Registers the focused application and answers its target; null for this application or no identity. A new
 * application's icon is decoded and stored once `heavyWorkAfter` has settled: the stop passes the moment its
 * finalize request has left, as the page's one thread is then free for it while the server recognizes.
 */
export async function registerCurrentAppTarget(heavyWorkAfter?: Promise<unknown>): Promise<AppTarget | null> {
  const log = getLogger();
  const info = await invokeCommand("get_current_app_info", {});
  if (!info || info.isSelf) return null;
  if (!info.appId || !info.appId.trim()) {
    log.verbose(`No stable app identity for "${info.appName ?? ""}", skipping`);
    return null;
  }
  const id = appTargetIdOf(info.appId);
  if (getState().appTargetsStatus !== "success") {
    try {
      await loadAppTargets();
    } catch {
      // Logged by the load; storing now could overwrite the row it could not read.
      return null;
    }
  }
  const existing = getState().appTargetById[id];
  if (existing && existing.iconPath) return existing;
  let iconPath = existing?.iconPath ?? null;
  if (info.iconBase64) {
    await heavyWorkAfter?.catch(() => undefined);
    try {
      await getStorageRepository().uploadData({ path: appIconPath(id), data: decodeBase64(info.iconBase64) });
      iconPath = appIconPath(id);
    } catch (error) {
      log.error("Failed to upload app icon", error);
    }
  }
  try {
    const saved = await getAppTargetRepository().upsertAppTarget({
      id,
      name: info.appName?.trim() || info.appId,
      toneId: existing?.toneId ?? null,
      iconPath,
      pasteKeybind: existing?.pasteKeybind ?? null,
    });
    putAppTarget(saved);
    return saved;
  } catch (error) {
    log.error("Failed to upsert app target", error);
    return existing ?? null;
  }
}
