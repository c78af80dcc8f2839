// The shell's HTTP plugin for unit tests: `plugin:http|fetch` and its companions answered by a real request
// from Node, so shellFetch reaches the tests' servers on 127.0.0.1 as it would through the shell.
import type { FakeIpc } from "./fakeIpc";

interface Pending {
  config: { method: string; url: string; headers: [string, string][]; data: number[] | null };
  controller: AbortController;
  reader?: ReadableStreamDefaultReader<Uint8Array>;
}

export function passHttpThrough(ipc: FakeIpc): void {
  const pending = new Map<number, Pending>();
  let nextRid = 1;
  ipc.answers["plugin:http|fetch"] = (args: unknown) => {
    const rid = nextRid++;
    pending.set(rid, { config: (args as { clientConfig: Pending["config"] }).clientConfig, controller: new AbortController() });
    return rid;
  };
  ipc.answers["plugin:http|fetch_send"] = async (args: unknown) => {
    const { rid } = args as { rid: number };
    const entry = pending.get(rid);
    if (!entry) return { __error: "request not found" };
    const { method, url, headers, data } = entry.config;
    let response: Response;
    try {
      response = await fetch(url, {
        method,
        headers,
        body: data ? new Uint8Array(data) : undefined,
        signal: entry.controller.signal,
      });
    } catch (error) {
      pending.delete(rid);
      const cause = (error as { cause?: { code?: string } }).cause?.code;
      return { __error: `error sending request for url (${url})${cause ? `: ${cause}` : ""}` };
    }
    entry.reader = response.body?.getReader();
    return { status: response.status, statusText: response.statusText, url: response.url, headers: [...response.headers], rid };
  };
  ipc.answers["plugin:http|fetch_read_body"] = async (args: unknown) => {
    const entry = pending.get((args as { rid: number }).rid);
    if (!entry?.reader) return [1];
    const { done, value } = await entry.reader.read();
    if (done) {
      pending.delete((args as { rid: number }).rid);
      return [1];
    }
    return [...value, 0];
  };
  const cancel = (args: unknown) => {
    const { rid } = args as { rid: number };
    const entry = pending.get(rid);
    entry?.controller.abort();
    pending.delete(rid);
    return null;
  };
  ipc.answers["plugin:http|fetch_cancel"] = cancel;
  ipc.answers["plugin:http|fetch_cancel_body"] = cancel;
}
