// The start-up load of the app targets and the vocabulary, as a restarted program lives it: the stored rows
// must be in the store before the first dictation, or the registration overwrites the app's tone and paste
// key, and the vocabulary's replacements and glossary act on nothing.
import { act, render } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { LocaleProvider } from "../../i18n/Message";
import { localeConfig } from "../../i18n/locale";
import { getState } from "../../state/store";
import { FRESH_INSTALL, fails } from "../../test/fakeIpc";
import { freshWindow, settle } from "../../test/harness";
import { registerCurrentAppTarget } from "../appTargets/currentApp";
import { buildDictionaryEntries } from "../llm/dictionary";
import { sanitizeTranscript } from "../llm/sanitize";
import { MainWindow } from "./MainWindow";
import { createTestRouter } from "./routes";

const STORED_TARGET = { id: "qorda_test_textfield", name: "qorda-test-textfield", createdAt: "2026-01-01T00:00:00Z", toneId: "tone-captain", iconPath: null, pasteKeybind: "ctrl+shift+v" };
const TERMS = [
  { id: "t1", createdAt: 1000, createdByUserId: "", sourceValue: "meters", destinationValue: "metres", isReplacement: true, isDeleted: false },
  { id: "t2", createdAt: 2000, createdByUserId: "", sourceValue: "Qorda", destinationValue: "", isReplacement: false, isDeleted: false },
];

async function restart(answers: Record<string, unknown> = {}) {
  const window = freshWindow({
    answers: {
      ...FRESH_INSTALL,
      user_get_one: { id: "local-user-id", name: "Ann", bio: "", onboarded: true },
      app_target_list: [STORED_TARGET],
      term_list: TERMS,
      get_current_app_info: { appId: "qorda-test-textfield", appName: "qorda-test-textfield", iconBase64: null, isSelf: false },
      app_target_upsert: { __echo: "args" },
      ...answers,
    },
  });
  render(
    <LocaleProvider config={localeConfig({ languages: ["en-US"] })}>
      <MainWindow router={createTestRouter(["/dashboard"])} />
    </LocaleProvider>,
  );
  await act(() => settle(30));
  return window;
}

describe("the start-up load", () => {
  it("reads the app targets, so the first registration after a restart keeps the app's tone and paste key", async () => {
    const { ipc } = await restart();
    expect(getState().appTargetById[STORED_TARGET.id]).toMatchObject({ toneId: "tone-captain", pasteKeybind: "ctrl+shift+v" });
    await act(() => registerCurrentAppTarget());
    expect(ipc.callsOf("app_target_upsert").map((c) => c.args)).toEqual([
      { args: { id: STORED_TARGET.id, name: "qorda-test-textfield", toneId: "tone-captain", iconPath: null, pasteKeybind: "ctrl+shift+v" } },
    ]);
  });

  it("registers the focused app on the main window's event", async () => {
    const { ipc } = await restart({ app_target_list: [] });
    await act(async () => {
      ipc.emit("qorda:register-current-app", null);
      await settle(10);
    });
    expect(ipc.callsOf("app_target_upsert")).toHaveLength(1);
    expect(getState().appTargetById.qorda_test_textfield).toMatchObject({ name: "qorda-test-textfield", toneId: null });
  });

  it("stores no target while the stored ones cannot be read, rather than overwrite one", async () => {
    const { ipc } = await restart({ app_target_list: fails("database is locked") });
    expect(getState().appTargetsStatus).toBe("error");
    // The registration tries the read again first, and fails with it.
    await act(() => registerCurrentAppTarget());
    expect(ipc.callsOf("app_target_list")).toHaveLength(2);
    expect(ipc.callsOf("app_target_upsert")).toHaveLength(0);
  });

  it("reads the vocabulary, so its replacements and glossary act on the first take", async () => {
    await restart();
    expect(getState().dictionary.termIds).toEqual(["t2", "t1"]);
    expect(sanitizeTranscript("go forward ten meters")).toBe("go forward ten metres");
    expect(buildDictionaryEntries(getState()).sources).toContain("Qorda");
  });
});
