// Shared set-up of the speech-to-text tests: a page with a fake shell whose HTTP plugin reaches the tests'
// servers, transcription settings and key records in the store, and fake local servers by mode.
import { afterAll, beforeAll } from "vitest";
import { Blob as NodeBlob, File as NodeFile } from "node:buffer";
import { WebSocket as NodeWebSocket } from "ws";
import { fails, type FakeIpc } from "../../test/fakeIpc";
import { freshWindow } from "../../test/harness";
import { arrangeState } from "../../state/testing";
import type { ApiKey } from "../../types/records";
import { resetLocalTranscriptionManagerForTests } from "./local/manager";
import type { FakeLocalServer } from "../../../tests/fakes/localServer";

export function apiKey(fields: Partial<ApiKey> & { provider: string }): ApiKey {
  return {
    id: "key-1",
    name: "key",
    createdAt: new Date(0).toISOString(),
    keySuffix: null,
    keyFull: "secret-key",
    transcriptionModel: null,
    postProcessingModel: null,
    openRouterConfig: null,
    baseUrl: null,
    azureRegion: null,
    includeV1Path: null,
    ...fields,
  };
}

export interface SpeechPage {
  ipc: FakeIpc;
}

/** A main window with the given local servers and extra scripted answers. */
export function speechPage(
  options: { cpu?: FakeLocalServer | string; gpu?: FakeLocalServer | string; answers?: Record<string, unknown>; endpoints?: Record<string, string> } = {},
): FakeIpc {
  resetLocalTranscriptionManagerForTests();
  const { ipc } = freshWindow({
    endpoints: options.endpoints,
    passHttp: true,
    answers: {
      local_transcription_stop: null,
      local_transcription_ensure_started: ({ mode }: { mode: "cpu" | "gpu" }) => {
        const server = options[mode];
        if (typeof server === "string" || !server) return fails(server ?? `no ${mode} server`);
        return { mode, running: true, port: server.port, baseUrl: server.origin, pid: 4242 };
      },
      ...(options.answers ?? {}),
    },
  });
  return ipc;
}

/** Selects API transcription with this key record. */
export function useApiKey(record: ApiKey): void {
  arrangeState((s) => {
    s.apiKeyById[record.id] = record;
    s.settings.aiTranscription.mode = "api";
    s.settings.aiTranscription.selectedApiKeyId = record.id;
  });
}

export function setDictationLanguage(code: string | null): void {
  arrangeState((s) => void (s.dictationLanguageOverride = code));
}

/** The toasts the page sent to the toast overlay. */
export function toastsOf(ipc: FakeIpc): { title: string; message: string; toastType: string }[] {
  return ipc
    .callsOf("plugin:event|emit_to")
    .map((c) => c.args as { target: { label: string }; event: string; payload: { toast: { title: string; message: string; toastType: string } } })
    .filter((a) => a.target.label === "toast-overlay" && a.event === "toast")
    .map((a) => a.payload.toast);
}

/**
 * jsdom's Blob, File, FormData and events do not mix with Node's fetch, Request and WebSocket (a file
 * arrives as "undefined", a socket refuses jsdom's Event), while a browser's are one family. The tests
 * that reach the fake servers use Node's parts throughout; the WebSocket is the `ws` client, which speaks
 * the browser's interface.
 */
export function useNodeNetworkParts(): void {
  const saved = { Blob: globalThis.Blob, File: globalThis.File, FormData: globalThis.FormData, WebSocket: globalThis.WebSocket };
  beforeAll(async () => {
    const nodeFormData = (await new Response(new URLSearchParams("a=1")).formData()).constructor as typeof FormData;
    Object.assign(globalThis, { Blob: NodeBlob, File: NodeFile, FormData: nodeFormData, WebSocket: NodeWebSocket });
  });
  afterAll(() => {
    Object.assign(globalThis, saved);
  });
}
