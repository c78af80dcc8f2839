// Every view text goes through the lookup under its own id and has an English entry; the check itself is
// shown to catch each way a text can slip past it.
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { checkViewTexts, viewSources } from "../../tests/messages/viewTexts";
import { en, TEXTS_BY_MODULE, UNCATALOGUED_IDS } from "./catalogues/en";
import { messageIdOf } from "./messageId";

const catalogue = { ...en, known_text: "Known text" };
const problemsOf = (path: string, text: string) => checkViewTexts([{ path, text }], catalogue).map((p) => p.problem);

describe("the message check", () => {
  it("passes on the tree", () => {
    const problems = checkViewTexts(viewSources(join(__dirname, "..")), en, UNCATALOGUED_IDS);
    expect(problems.map((p) => `${p.path}:${p.line}: ${p.problem}`)).toEqual([]);
  });

  it.each([
    ["a view text without an English entry", "x.tsx", 'const A = () => <Message defaultMessage="Planted text" />;', "has no entry in the English catalogue"],
    ["an id made by another rule", "x.tsx", 'const A = () => <Message id="knownText" defaultMessage="Known text" />;', "is not the id of"],
    ["words written as JSX text", "x.tsx", "const A = () => <Button>Save now</Button>;", "outside the message lookup"],
    ["a literal label", "x.tsx", 'const A = () => <TextField label="Name" />;', "outside the message lookup"],
    ["a literal accessible name", "x.tsx", 'const A = () => <IconButton aria-label="close" />;', "outside the message lookup"],
    ["a message whose text is not a literal", "x.tsx", "const A = ({ s }) => <Message defaultMessage={s} />;", "needs its English text as a literal"],
    ["a lookup of a built text", "x.tsx", "const A = ({ n }) => { const t = useText(); return t(`Item ${n}`); };", "built at run time"],
    ["an unknown table text", "x.ts", 'export const NAV = [defineMessage("Planted entry")];', "has no entry"],
    ["an unknown descriptor", "x.ts", 'export const D = { id: "planted", defaultMessage: "Planted" };', "has no entry"],
  ])("fails on %s", (_case, path, source, expected) => {
    const found = problemsOf(path, source);
    expect(found.some((p) => p.includes(expected)), found.join("\n")).toBe(true);
  });

  it.each([
    ["a known text", 'const A = () => <Message defaultMessage="Known text" />;'],
    ["its own id", 'const A = () => <Message id="known_text" defaultMessage="Known text" />;'],
    ["a label through the lookup", 'const A = () => { const t = useText(); return <TextField label={t("Known text")} />; };'],
    ["punctuation and numbers as JSX text", "const A = ({ a, b }) => <span>{a} · {b} / 3</span>;"],
    ["a descriptor from a table", 'const D = defineMessage("Known text"); const A = () => <Message descriptor={D} />;'],
  ])("passes %s", (_case, source) => {
    expect(problemsOf("x.tsx", source)).toEqual([]);
  });
});

describe("the English texts", () => {
  it("leave out the ids that no catalogue holds", () => {
    for (const id of UNCATALOGUED_IDS) expect(Object.prototype.hasOwnProperty.call(en, id)).toBe(false);
  });

  it("give every id one wording", () => {
    const wordings = new Map<string, Set<string>>();
    for (const text of Object.values(TEXTS_BY_MODULE).flat()) {
      const id = messageIdOf(text);
      wordings.set(id, (wordings.get(id) ?? new Set()).add(text));
    }
    expect([...wordings].filter(([, texts]) => texts.size > 1).map(([id, texts]) => `${id}: ${[...texts].join(" | ")}`)).toEqual([]);
  });
});
