// The tone editor over the real back end: tone_upsert, tone_list and tone_delete answered by the built probe
// (`qorda-probe`, or the one QORDA_PROBE names) over one temporary home, so a created tone is read back from
// the database and a deleted one is gone from it.
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import { LocaleProvider } from "../../i18n/Message";
import { localeConfig } from "../../i18n/locale";
import { getState } from "../../state/store";
import { FRESH_INSTALL } from "../../test/fakeIpc";
import { freshWindow, settle } from "../../test/harness";
import { MainWindow } from "../app/MainWindow";
import { createTestRouter } from "../app/routes";

const PROBE = process.env.QORDA_PROBE ?? join(__dirname, "../../../../build/qorda-probe");
const home = mkdtempSync(join(tmpdir(), "qorda-tones-probe-"));
afterAll(() => rmSync(home, { recursive: true, force: true }));

/** One request to the probe over the test's home: its answer, or its error text thrown as the shell would. */
function probe(cmd: string, args: unknown): unknown {
  if (!existsSync(PROBE)) throw new Error(`No probe at ${PROBE}: build it first (make build) or name it in QORDA_PROBE`);
  const out = execFileSync(PROBE, [], {
    input: JSON.stringify({ cmd, args }) + "\n",
    encoding: "utf8",
    timeout: 30_000,
    env: { ...process.env, HOME: home, XDG_DATA_HOME: join(home, "data"), XDG_CONFIG_HOME: join(home, "config"), QORDA_API_KEY_SECRET: "probe-test-secret" },
    stdio: ["pipe", "pipe", "ignore"],
  });
  const line = out.split("\n").find((l) => l.startsWith('{"ok"') || l.startsWith('{"err"'));
  if (!line) throw new Error(`no answer from the probe: ${out}`);
  const answer = JSON.parse(line) as { ok?: unknown; err?: string };
  if ("err" in answer) return { __error: answer.err };
  return answer.ok;
}

async function openTonePage() {
  const window = freshWindow({
    answers: {
      ...FRESH_INSTALL,
      user_get_one: { id: "local-user-id", name: "Ann", bio: "", onboarded: true },
      tone_list: (a: unknown) => probe("tone_list", a),
      tone_upsert: (a: unknown) => probe("tone_upsert", a),
      tone_delete: (a: unknown) => probe("tone_delete", a),
    },
  });
  const view = render(
    <LocaleProvider config={localeConfig({ languages: ["en-US"] })}>
      <MainWindow router={createTestRouter(["/dashboard/tone"])} />
    </LocaleProvider>,
  );
  await act(() => settle(50));
  return { ...window, view };
}

const click = async (element: Element) => {
  await act(async () => {
    fireEvent.click(element);
    await settle(50);
  });
};

describe("the tone editor over the real back end", () => {
  it("creates, edits and deletes a tone that the database keeps", { timeout: 60_000 }, async () => {
    const first = await openTonePage();
    await click(screen.getByRole("button", { name: "New tone" }));
    fireEvent.change(screen.getByLabelText("Name"), { target: { value: "Captain" } });
    fireEvent.change(screen.getByLabelText("Prompt"), { target: { value: "Give orders." } });
    await click(screen.getByRole("button", { name: "Create" }));
    const id = Object.values(getState().toneById).find((t) => t.name === "Captain")?.id;
    expect(id).toBeTruthy();
    expect(probe("tone_list", {})).toEqual([expect.objectContaining({ id, name: "Captain", promptTemplate: "Give orders.", sortOrder: 10 })]);
    first.view.unmount();

    // A restart reads it back; an edit replaces it.
    await openTonePage();
    const card = screen.getByTestId(`tone-card-${id!}`);
    await click(within(card).getByRole("button", { name: "Edit" }));
    fireEvent.change(screen.getByLabelText("Prompt"), { target: { value: "Give orders, briefly." } });
    await click(screen.getByRole("button", { name: "Save changes" }));
    await act(() => settle(400));
    expect(probe("tone_list", {})).toEqual([expect.objectContaining({ id, promptTemplate: "Give orders, briefly.", sortOrder: 10 })]);

    await click(within(screen.getByTestId(`tone-card-${id!}`)).getByRole("button", { name: "Edit" }));
    await click(within(screen.getByTestId("tone-editor")).getByRole("button", { name: "Delete" }));
    await click(within(screen.getByTestId("delete-tone")).getByRole("button", { name: "Delete" }));
    expect(probe("tone_list", {})).toEqual([]);
    expect(getState().toneById[id!]).toBeUndefined();
  });
});
