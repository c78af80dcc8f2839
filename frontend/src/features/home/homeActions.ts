// The home page's loads: the user and preferences (again whenever the window comes back), and the most
// recent dictations.
import { getLogger } from "../../bridge/logger";
import { getTranscriptionRepository } from "../../repos/recordRepositories";
import { putTranscriptionPage } from "../../state/history";
import { refreshUserAndPreferences } from "../user/userActions";

const log = getLogger();

let refreshing: Promise<void> | null = null;

/** One refresh at a time from this page: a second asked for while one runs is the same one. */
export function refreshHomeUser(): Promise<void> {
  refreshing ??= refreshUserAndPreferences().finally(() => {
    refreshing = null;
  });
  return refreshing;
}

/** The newest rows of the default page; the listed ids become exactly these. A failure keeps the old ones. */
export async function loadRecentTranscriptions(): Promise<void> {
  try {
    putTranscriptionPage(await getTranscriptionRepository().listTranscriptions());
  } catch (error) {
    log.error("Failed to load recent transcriptions", error);
  }
}

export async function openHome(): Promise<void> {
  await Promise.all([refreshHomeUser(), loadRecentTranscriptions()]);
}
