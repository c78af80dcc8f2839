// The main window's start-up: logging, the sign-in state (nobody signs in here), the enterprise target, the
// user and the preferences; once those are in, `initialized` lets the router render.
import { useEffect } from "react";
import { getLogger, installLogging } from "../../bridge/logger";
import { countHotkeyTrigger, setKeysHeld } from "../../state/hotkeys";
import { setAudioLevels, setOverlayPhase } from "../../state/overlay";
import { markInitialized, setAuth } from "../../state/session";
import { getState } from "../../state/store";
import { loadEnterpriseTarget } from "../enterprise/enterprise";
import { refreshUserAndPreferences } from "../user/userActions";
import { startPeriodic } from "./periodic";
import { useLocalModelPrewarm } from "../stt/prewarm";
import { useEventSubscription } from "../../state/useEventSubscription";
import { deepEqual } from "../../utils/deepEqual";
import { invokeCommand } from "../../bridge/ipc";
import { cleanLevels } from "../pill/PillOverlay";
import { surfaceMainWindow } from "../windows/surface";
import { insertRemoteText, type RemoteFinalTextPayload } from "../remote/remoteText";
import { openAgentModeDialog, putBackendAbilities } from "../../state/background";
import { loadRemoteAtStart, startProviderWarmup } from "./backgroundTasks";
import { startKeyListenerControl } from "../hotkeys/keyListenerControl";
import { handleAgentApiRequest, type AgentApiRequestPayload } from "../agentApi/agentApi";
import { useBridgeKeyTracker } from "../hotkeys/bridgeKeys";
import { startPeriodicUpdateCheck, startTrayInstall, surfaceAfterUpdate } from "../updates";

const ENTERPRISE_RELOAD_MS = 60_000;
export const SETTINGS_PATH = "/dashboard/settings";

/** Meta (the Windows key) with the comma key loads the settings page anew. */
export function onSettingsShortcut(event: KeyboardEvent): void {
  if (event.key !== "," || !event.metaKey) return;
  if (window.location.pathname === SETTINGS_PATH) return;
  window.location.assign(SETTINGS_PATH);
}

export function AppBackgroundController() {
  useLocalModelPrewarm();
  useBridgeKeyTracker();
  useEventSubscription<{ phase: "idle" | "recording" | "loading" }>("overlay_phase", ({ phase }) =>
    setOverlayPhase(phase),
  );
  useEventSubscription<{ levels?: unknown }>("recording_level", (payload) =>
    setAudioLevels(cleanLevels(payload?.levels)),
  );
  useEventSubscription<RemoteFinalTextPayload>("remote_final_text_received", (payload) => insertRemoteText(payload));
  useEventSubscription<AgentApiRequestPayload>("agent_api_request", (payload) => handleAgentApiRequest(payload));
  useEventSubscription<{ action?: string }>("toast-action", async (payload) => {
    if (payload?.action === "surface_window") return surfaceMainWindow();
    if (payload?.action === "open_agent_settings") {
      await surfaceMainWindow();
      openAgentModeDialog();
    }
  });
  useEventSubscription<{ hotkey?: string }>("bridge_hotkey_trigger", (payload) => {
    if (typeof payload?.hotkey === "string") countHotkeyTrigger(payload.hotkey);
  });
  useEffect(() => {
    const failed = (command: string) => (error: unknown) => {
      console.error(`Failed to read ${command}`, error);
      return undefined;
    };
    void Promise.all([
      invokeCommand("get_hotkey_strategy").catch(failed("get_hotkey_strategy")),
      invokeCommand("supports_app_detection").catch(failed("supports_app_detection")),
      invokeCommand("supports_paste_keybinds").catch(failed("supports_paste_keybinds")),
    ]).then(
      ([hotkeyStrategy, supportsAppDetection, supportsPasteKeybinds]) => putBackendAbilities({ hotkeyStrategy, supportsAppDetection, supportsPasteKeybinds }),
    );
    const stopListener = startKeyListenerControl();
    const stopWarmup = startProviderWarmup();
    // After an update's restart the window comes to the front once; updates are looked for every
    // minute, and the tray's "Install Update" installs the one found.
    surfaceAfterUpdate();
    const stopUpdateCheck = startPeriodicUpdateCheck();
    const stopTrayInstall = startTrayInstall();
    return () => {
      stopListener();
      stopWarmup();
      stopUpdateCheck();
      stopTrayInstall();
    };
  }, []);
  useEventSubscription<{ keys?: string[] }>("keys_held", (payload) => {
    const keys = payload?.keys ?? [];
    if (getState().hotkeyStrategy === "bridge" || deepEqual(getState().keysHeld, keys)) return;
    setKeysHeld(keys);
  });
  useEffect(() => {
    const log = getLogger();
    let alive = true;
    installLogging().catch((error: unknown) => console.error("Failed to install logging", error));

    log.info("Auth state changed (uid=none)");
    setAuth(null);

    let resolveEnterprise: () => void;
    const enterpriseLoaded = new Promise<void>((resolve) => (resolveEnterprise = resolve));
    const stopEnterprise = startPeriodic(async () => {
      await loadEnterpriseTarget();
      resolveEnterprise();
    }, ENTERPRISE_RELOAD_MS);

    const preferencesLoaded = refreshUserAndPreferences();
    preferencesLoaded
      .then(() => (alive ? loadRemoteAtStart() : undefined))
      .catch((error: unknown) => log.error(`Unhandled rejection: ${String(error)}`));

    Promise.all([enterpriseLoaded, preferencesLoaded]).then(() => {
      if (!alive || getState().initialized) return;
      log.info("App fully initialized");
      markInitialized();
    });

    window.addEventListener("keydown", onSettingsShortcut);
    return () => {
      alive = false;
      stopEnterprise();
      window.removeEventListener("keydown", onSettingsShortcut);
    };
  }, []);
  return null;
}
