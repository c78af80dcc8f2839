// Shared set-up of the unit tests: a fresh store and a fresh fake shell for each test.
import { initClientStore } from "../state/store";
import { setWindowKind, type WindowKind } from "../state/windowKind";
import { resetUserActionsForTests } from "../features/user/userActions";
import { installFakeIpc, type FakeIpcOptions } from "./fakeIpc";
import { resetLocalTranscriptionManagerForTests } from "../features/stt/local/manager";
import { resetLocalModelPrewarmForTests } from "../features/stt/prewarm";
import { resetApiKeyLoadForTests } from "../features/apiKeys/apiKeyActions";
import { resetProviderWarmupForTests } from "../features/app/backgroundTasks";
import { resetUpdaterForTests } from "../features/updates/updater";

export function freshWindow(options: FakeIpcOptions & { kind?: WindowKind; persist?: boolean } = {}) {
  const kind = options.kind ?? "main";
  setWindowKind(kind);
  const store = initClientStore({ persist: options.persist ?? false });
  resetUserActionsForTests();
  resetLocalTranscriptionManagerForTests();
  resetLocalModelPrewarmForTests();
  resetApiKeyLoadForTests();
  resetProviderWarmupForTests();
  resetUpdaterForTests();
  const ipc = installFakeIpc(window, { windowLabel: kind, ...options });
  return { ipc, store };
}

/** Lets pending promise callbacks and zero-delay timers run. */
export const settle = (ms = 0) => new Promise((resolve) => setTimeout(resolve, ms));

/** The messages of the records sent to the back end's log, optionally at one level. */
export function logMessages(ipc: { callsOf(c: string): { args: unknown }[] }, level?: number): string[] {
  return ipc
    .callsOf("plugin:log|log")
    .map((c) => c.args as { level: number; message: string })
    .filter((a) => level === undefined || a.level === level)
    .map((a) => a.message);
}
