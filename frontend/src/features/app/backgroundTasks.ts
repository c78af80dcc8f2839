// The main window's background machinery beside the start-up: the one warm-up of the rewriting provider's
// connection, and the paired devices with the remote receiver once the preferences are in.
import { endpoint } from "../../bridge/endpoints";
import { getLogger } from "../../bridge/logger";
import { getPairedRemoteDeviceRepository, getRemoteReceiverRepository } from "../../repos/remoteRepositories";
import { putPairedDevices, setRemoteReceiverStatus } from "../../state/remote";
import type { ClientState } from "../../state/clientState";
import { getState, subscribeState } from "../../state/store";
import type { ApiKey } from "../../types/records";
import { warmHedgeConnection } from "../llm/warmup";
import { setRemoteTargetDeviceId } from "../user/setters";

const FIXED_ORIGINS: Record<string, () => string> = {
  openrouter: () => endpoint("openrouter"),
  claude: () => endpoint("anthropic"),
  "claude-oauth": () => endpoint("anthropic"),
  groq: () => endpoint("groq"),
  openai: () => endpoint("openai"),
  deepseek: () => endpoint("deepseek"),
  gemini: () => endpoint("gemini"),
};

/** The origin to warm for a key, with a trailing "/"; null for providers without one. */
export function warmupOrigin(key: Pick<ApiKey, "provider" | "baseUrl"> | null | undefined): string | null {
  if (!key) return null;
  const fixed = FIXED_ORIGINS[key.provider];
  if (fixed) return `${new URL(fixed()).origin}/`;
  if (key.provider === "ollama" || key.provider === "openai-compatible" || key.provider === "azure") {
    try {
      return key.baseUrl ? `${new URL(key.baseUrl).origin}/` : null;
    } catch {
      return null;
    }
  }
  return null;
}

let warmedThisRun = false;

/** Warms the connection to the selected rewriting key's provider, once per run of the application. */
export function startProviderWarmup(): () => void {
  const log = getLogger();
  let last: unknown = undefined;
  const react = (state: ClientState) => {
    if (warmedThisRun) return;
    const id = state.settings.aiPostProcessing.selectedApiKeyId;
    const key = id ? state.apiKeyById[id] : undefined;
    if (key === last) return;
    last = key;
    const origin = warmupOrigin(key);
    if (!origin) return;
    warmedThisRun = true;
    const timed = (label: string, failure: string, work: () => Promise<unknown>) => {
      const started = performance.now();
      work().then(
        () => log.info(`[prewarm] ${origin}${label}${Math.round(performance.now() - started)}ms`),
        (error) => log.warning(`[prewarm] ${origin}${failure}${String(error)}`),
      );
    };
    timed(" warmed in ", " warmup failed: ", () => fetch(origin, { method: "HEAD", mode: "no-cors" }));
    timed(" retry path warmed in ", " retry path warmup failed: ", () => warmHedgeConnection(origin));
  };
  react(getState());
  return subscribeState((state) => react(state));
}

export function resetProviderWarmupForTests(): void {
  warmedThisRun = false;
}

/**
 * Once the preferences are in: the paired devices and the receiver's status into the store; a remote
 * target that is no longer paired is cleared; the receiver starts when it is to start by itself.
 */
export async function loadRemoteAtStart(): Promise<void> {
  const [devices, status] = await Promise.all([
    getPairedRemoteDeviceRepository().listPairedRemoteDevices(),
    getRemoteReceiverRepository().getRemoteReceiverStatus(),
  ]);
  putPairedDevices(devices);
  setRemoteReceiverStatus(status);
  const prefs = getState().userPrefs;
  const target = prefs?.remoteTargetDeviceId;
  if (target && !devices.some((d) => d.id === target)) await setRemoteTargetDeviceId(null);
  if (prefs?.remoteReceiverAutoStart && !status?.enabled) {
    setRemoteReceiverStatus(await getRemoteReceiverRepository().startRemoteReceiver(prefs.remoteReceiverPort ?? null));
  }
}
