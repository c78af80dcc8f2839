// The shell's HTTP plugin for unit tests: answers of the fake shell that carry out each request with Node's
// own fetch, so code that goes through `shellFetch` reaches the kit's fake servers for real.
const realSetTimeout = globalThis.setTimeout;

interface Pending {
  url: string;
  method: string;
  headers: [string, string][];
  data: number[] | null;
  controller: AbortController;
  reader?: ReadableStreamDefaultReader<Uint8Array>;
}

export function shellHttpAnswers(): Record<string, (args: never) => unknown> {
  const pending = new Map<number, Pending>();
  let next = 1;
  return {
    "plugin:http|fetch": ({ clientConfig }: { clientConfig: Omit<Pending, "controller"> }) => {
      const rid = next++;
      pending.set(rid, { ...clientConfig, controller: new AbortController() });
      return rid;
    },
    "plugin:http|fetch_send": async ({ rid }: { rid: number }) => {
      const p = pending.get(rid)!;
      const response = await fetch(p.url, {
        method: p.method,
        headers: p.headers,
        body: p.data ? new Uint8Array(p.data) : undefined,
        signal: p.controller.signal,
      });
      const bodyRid = next++;
      pending.set(bodyRid, { ...p, reader: response.body?.getReader() });
      return { status: response.status, statusText: response.statusText, url: response.url, headers: [...response.headers], rid: bodyRid };
    },
    "plugin:http|fetch_read_body": async ({ rid }: { rid: number }) => {
      const reader = pending.get(rid)?.reader;
      if (!reader) return [1];
      const { done, value } = await reader.read();
      return done ? [1] : [...value, 0];
    },
    "plugin:http|fetch_cancel": ({ rid }: { rid: number }) => {
      pending.get(rid)?.controller.abort();
      return null;
    },
    "plugin:http|fetch_cancel_body": ({ rid }: { rid: number }) => {
      pending.get(rid)?.controller.abort();
      realSetTimeout(() => pending.delete(rid), 0);
      return null;
    },
  };
}

/** The back end's relay for unit tests: `hedge_post_json` carried out with Node's fetch. */
export function hedgeRelayAnswers(): Record<string, (args: never) => unknown> {
  return {
    hedge_post_json: async ({ url, headers, body }: { url: string; headers: Record<string, string>; body: string }) => {
      const response = await fetch(url, { method: "POST", headers, body });
      return { status: response.status, body: await response.text() };
    },
    hedge_warm_connection: () => null,
  };
}
