// The shell's HTTP plugin for unit tests: answers of the fake shell that carry out each request with Node's
// own fetch, so code that goes through `shellFetch` reaches the kit's fake servers for real. They are the
// fake shell's own pass-through (its `passHttp` option), for tests that assemble their answers by hand.
import { installFakeIpc } from "../../src/test/fakeIpc";

export function shellHttpAnswers(): Record<string, (args: never) => unknown> {
  const scratch = installFakeIpc({} as Window, { passHttp: true });
  return Object.fromEntries(Object.entries(scratch.answers).filter(([name]) => name.startsWith("plugin:http|"))) as Record<
    string,
    (args: never) => unknown
  >;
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
