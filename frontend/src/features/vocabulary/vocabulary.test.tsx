// The vocabulary page over the fake shell: spellings and replacements, the add dialog that takes one
// spelling a line, edits saved when a field is left, and every failed command putting the store back.
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { LocaleProvider } from "../../i18n/Message";
import { localeConfig } from "../../i18n/locale";
import { getState } from "../../state/store";
import { deferred, FRESH_INSTALL, fails } from "../../test/fakeIpc";
import { freshWindow, settle } from "../../test/harness";
import { MainWindow } from "../app/MainWindow";
import { createTestRouter } from "../app/routes";

const SPELLING = { id: "s1", createdAt: 2000, createdByUserId: "", sourceValue: "Qorda", destinationValue: "", isReplacement: false, isDeleted: false };
const REPLACEMENT = { id: "r1", createdAt: 1000, createdByUserId: "", sourceValue: "cpp", destinationValue: "C++", isReplacement: true, isDeleted: false };

async function openVocabulary(answers: Record<string, unknown> = {}) {
  cleanup();
  const window = freshWindow({
    answers: {
      ...FRESH_INSTALL,
      user_get_one: { id: "local-user-id", name: "Ann", bio: "", onboarded: true },
      term_list: [SPELLING, REPLACEMENT],
      term_create: { __echo: "term" },
      term_update: { __echo: "term" },
      term_delete: null,
      ...answers,
    },
  });
  render(
    <LocaleProvider config={localeConfig({ languages: ["en-US"] })}>
      <MainWindow router={createTestRouter(["/dashboard/vocabulary"])} />
    </LocaleProvider>,
  );
  await act(() => settle(30));
  return window;
}

const act10 = async (run: () => void) => {
  await act(async () => {
    run();
    await settle(10);
  });
};
const sentTerms = (ipc: ReturnType<typeof freshWindow>["ipc"], command: string) => ipc.callsOf(command).map((c) => (c.args as { term: Record<string, unknown> }).term);

describe("the vocabulary page", () => {
  it("shows spellings and replacements apart, a replacement in its arrow form", async () => {
    await openVocabulary();
    const spellings = screen.getByTestId("spellings");
    const replacements = screen.getByTestId("replacements");
    expect((within(spellings).getByLabelText("Word or name") as HTMLInputElement).value).toBe("Qorda");
    expect(within(spellings).queryByTestId("term-arrow")).toBeNull();
    const row = within(replacements).getByTestId("term-r1");
    expect((within(row).getByLabelText("What you say") as HTMLInputElement).value).toBe("cpp");
    expect(within(row).getByTestId("term-arrow")).toBeTruthy();
    expect((within(row).getByLabelText("What lands in the app") as HTMLTextAreaElement).value).toBe("C++");
    expect(within(row).getByRole("button", { name: "Delete vocabulary entry cpp" })).toBeTruthy();
  });

  it("shows what each list is for while it is empty", async () => {
    await openVocabulary({ term_list: [] });
    expect(screen.getByTestId("spellings").textContent).toContain("Nothing here yet. Start with the names");
    expect(screen.getByTestId("replacements").textContent).toContain("Nothing here yet. Good for a shorthand");
  });

  it("adds one spelling a line, in the order of the lines", async () => {
    const { ipc } = await openVocabulary({ term_list: [] });
    await act10(() => fireEvent.click(screen.getByRole("button", { name: "Add a spelling" })));
    const dialog = screen.getByTestId("add-term");
    expect((within(dialog).getByRole("button", { name: "Add" }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(within(dialog).getByLabelText("A name, a product, a piece of jargon"), { target: { value: "a\n\nb\nc" } });
    await act10(() => fireEvent.click(within(dialog).getByRole("button", { name: "Add (3)" })));
    await act(() => settle(30));
    expect(sentTerms(ipc, "term_create").map((t) => [t.sourceValue, t.destinationValue, t.isReplacement, t.createdByUserId, t.isDeleted])).toEqual([
      ["a", "", false, "", false],
      ["b", "", false, "", false],
      ["c", "", false, "", false],
    ]);
    expect(getState().dictionary.termIds.map((id) => getState().termById[id].sourceValue)).toEqual(["c", "b", "a"]);
    expect(localStorage.getItem("qorda:checklist-dictionary")).toBe("true");
  });

  it("adds a replacement only with both sides, trimmed", async () => {
    const { ipc } = await openVocabulary({ term_list: [] });
    await act10(() => fireEvent.click(screen.getByRole("button", { name: "Add a replacement" })));
    const dialog = screen.getByTestId("add-term");
    expect(within(dialog).getByRole("switch", { checked: true })).toBeTruthy();
    fireEvent.change(within(dialog).getByLabelText("What you say"), { target: { value: " cpp " } });
    fireEvent.change(within(dialog).getByLabelText("What lands in the app"), { target: { value: "   " } });
    expect((within(dialog).getByRole("button", { name: "Add" }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(within(dialog).getByLabelText("What lands in the app"), { target: { value: " C++ " } });
    await act10(() => fireEvent.click(within(dialog).getByRole("button", { name: "Add" })));
    expect(sentTerms(ipc, "term_create").map((t) => [t.sourceValue, t.destinationValue, t.isReplacement])).toEqual([["cpp", "C++", true]]);
  });

  it("shows a new term at once and takes it back when term_create fails", async () => {
    const answer = deferred<unknown>();
    await openVocabulary({ term_list: [], term_create: () => answer.promise });
    await act10(() => fireEvent.click(screen.getByRole("button", { name: "Add a spelling" })));
    fireEvent.change(screen.getByLabelText("A name, a product, a piece of jargon"), { target: { value: "Qorda" } });
    await act10(() => fireEvent.click(screen.getByRole("button", { name: "Add" })));
    expect(getState().dictionary.termIds).toHaveLength(1);
    await act(async () => {
      answer.resolve({ __error: "database is locked" });
      await settle(10);
    });
    expect(getState().dictionary.termIds).toEqual([]);
    expect(getState().snackbarMessage).toBe("database is locked");
  });

  it("saves an edit when the field is left, and nothing when nothing changed", async () => {
    const { ipc } = await openVocabulary();
    const field = screen.getByLabelText("Word or name");
    fireEvent.blur(field);
    expect(ipc.callsOf("term_update")).toHaveLength(0);
    fireEvent.change(field, { target: { value: "" } });
    await act10(() => fireEvent.blur(field));
    expect(sentTerms(ipc, "term_update")).toEqual([{ ...SPELLING, sourceValue: "" }]);
    expect(field.getAttribute("aria-invalid")).toBe("true");
  });

  it("puts the old text back in the store and the field when term_update fails", async () => {
    await openVocabulary({ term_update: fails("database is locked") });
    const row = screen.getByTestId("term-r1");
    const destination = within(row).getByLabelText("What lands in the app") as HTMLTextAreaElement;
    fireEvent.change(destination, { target: { value: "C#" } });
    await act10(() => fireEvent.blur(destination));
    expect(getState().termById.r1.destinationValue).toBe("C++");
    expect(destination.value).toBe("C++");
    expect(getState().snackbarMessage).toBe("database is locked");
  });

  it("deletes a term, and brings it back in its place when term_delete fails", async () => {
    const { ipc } = await openVocabulary({ term_delete: fails("database is locked") });
    await act10(() => fireEvent.click(screen.getByRole("button", { name: "Delete vocabulary entry Qorda" })));
    expect(getState().dictionary.termIds).toEqual(["s1", "r1"]);
    expect(screen.getByTestId("term-s1")).toBeTruthy();
    expect(getState().snackbarMessage).toBe("database is locked");

    ipc.answers.term_delete = null;
    await act10(() => fireEvent.click(screen.getByRole("button", { name: "Delete vocabulary entry Qorda" })));
    expect(ipc.callsOf("term_delete").at(-1)!.args).toEqual({ id: "s1" });
    expect(screen.queryByTestId("term-s1")).toBeNull();
  });
});
