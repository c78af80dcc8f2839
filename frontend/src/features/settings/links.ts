// The outside addresses the settings side opens in the default browser, and the opener that does it.
import { invokeCommand } from "../../bridge/ipc";
import { getLogger } from "../../bridge/logger";

export const TERMS_URL = "https://rarova.app/terms";
export const PRIVACY_URL = "https://rarova.app/privacy";
export const SOURCE_CODE_URL = "https://github.com/rarova/rarova";
export const UPSTREAM_PROJECT = { name: "Qorda", url: "https://github.com/qorda/qorda" } as const;

/** The shell's code for the application's log directory. */
export const APP_LOG_DIRECTORY = 17;

export async function openInBrowser(url: string): Promise<void> {
  try {
    await invokeCommand("plugin:opener|open_url", { url, with: null });
  } catch (error) {
    getLogger().warning(`Could not open ${url}:`, error);
  }
}

/** Resolves the log folder and shows it in the file manager; a failure is only logged. */
export async function revealLogFolder(): Promise<void> {
  try {
    const folder = await invokeCommand("plugin:path|resolve_directory", { directory: APP_LOG_DIRECTORY });
    await invokeCommand("plugin:opener|reveal_item_in_dir", { paths: [folder] });
  } catch (error) {
    getLogger().warning("Could not open the log folder:", error);
  }
}
