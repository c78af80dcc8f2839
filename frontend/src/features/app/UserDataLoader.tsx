// Loads the user's records once the routes are up, and refreshes the user and the preferences every 15 minutes.
import { useEffect } from "react";
import { getLogger } from "../../bridge/logger";
import { loadHotkeys } from "../hotkeys/loadHotkeys";
import { loadApiKeys } from "../apiKeys/apiKeyActions";
import { loadTones } from "../tones/toneActions";
import { loadAppTargets } from "../appTargets/appTargetActions";
import { registerCurrentAppTarget } from "../appTargets/currentApp";
import { loadTerms } from "../vocabulary/termActions";
import { loadToolInfos } from "../assistant/tools";
import { useEventSubscription } from "../../state/useEventSubscription";
import { migratePreferredMicrophone, refreshUserAndPreferences } from "../user/userActions";
import { startPeriodic } from "./periodic";
import { loadAutostartStatus } from "../settings";
import { getState } from "../../state/store";
import { onEnterpriseOidcAuth, onGoogleAuth, type EnterpriseOidcAuthPayload, type GoogleAuthPayload } from "../login/loginActions";

const REFRESH_MS = 15 * 60_000;

/** The record loaders of the start-up, run together; each reports its own failure. */
export const startupLoaders: (() => Promise<unknown>)[] = [
  loadHotkeys,
  loadApiKeys,
  loadTerms,
  loadTones,
  loadAppTargets,
  migratePreferredMicrophone,
  loadAutostartStatus,
  loadToolInfos,
];

export async function loadInitialUserData(): Promise<void> {
  const log = getLogger();
  log.info(`Loading user data (userId=${getState().auth?.uid ?? "none"})`);
  await refreshUserAndPreferences();
  log.verbose("Loading hotkeys, API keys, dictionary, tones, app targets");
  await Promise.allSettled(startupLoaders.map((load) => load()));
  log.info("Initial data load complete");
}

export function UserDataLoader() {
  useEventSubscription("qorda:register-current-app", () => registerCurrentAppTarget());
  // The browser sign-ins end here, whichever page is shown.
  useEventSubscription<GoogleAuthPayload>("qorda:google-auth", onGoogleAuth);
  useEventSubscription<EnterpriseOidcAuthPayload>("qorda:enterprise-oidc-auth", onEnterpriseOidcAuth);
  useEffect(() => {
    let first = true;
    // The first run is the initial load; later runs only refresh the user and the preferences.
    return startPeriodic(() => {
      if (first) {
        first = false;
        return loadInitialUserData();
      }
      return refreshUserAndPreferences();
    }, REFRESH_MS);
  }, []);
  return null;
}
