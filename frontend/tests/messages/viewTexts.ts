// The message check: every text a view shows goes through the message lookup, under the id its English
// wording gives, with an entry in the English catalogue. Sources are parsed (Babel's TypeScript syntax) and
// walked for the places a text is written:
//   <Message defaultMessage="…" [id="…"] />, defineMessage("…"), t("…") of useText(), { defaultMessage: "…" }
// and refused where a text bypasses the lookup: words as JSX text, or as a literal of a text property
// (label, title, placeholder, …).
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join, relative } from "node:path";
import { parse } from "@babel/parser";
import { messageIdOf } from "../../src/i18n/messageId";

export interface SourceFile {
  path: string;
  text: string;
}

export interface ViewText {
  path: string;
  line: number;
  text: string;
  id: string | null;
}

export interface Problem {
  path: string;
  line: number;
  problem: string;
}

/** JSX properties whose value a person reads or hears. */
const TEXT_PROPS = new Set([
  "label",
  "title",
  "placeholder",
  "helperText",
  "alt",
  "aria-label",
  "primary",
  "secondary",
  "subtitle",
  "description",
  "tooltip",
  "emptyTitle",
  "emptyDescription",
  "confirmLabel",
  "submitLabel",
]);

const hasWords = (text: string) => /\p{L}/u.test(text);

type Node = { type: string; loc?: { start: { line: number } }; [key: string]: unknown };

function literalText(node: Node | null | undefined): string | null {
  if (!node) return null;
  if (node.type === "StringLiteral") return node.value as string;
  if (node.type === "TemplateLiteral" && (node.expressions as unknown[]).length === 0) {
    return ((node.quasis as Node[])[0].value as { cooked: string }).cooked;
  }
  if (node.type === "JSXExpressionContainer") return literalText(node.expression as Node);
  return null;
}

function attribute(element: Node, name: string): Node | undefined {
  return (element.attributes as Node[]).find(
    (a) => a.type === "JSXAttribute" && (a.name as Node).type === "JSXIdentifier" && (a.name as Node).name === name,
  );
}

function* walk(node: unknown): Generator<Node> {
  if (!node || typeof node !== "object") return;
  if (Array.isArray(node)) {
    for (const child of node) yield* walk(child);
    return;
  }
  const n = node as Node;
  if (typeof n.type !== "string") return;
  yield n;
  for (const [key, value] of Object.entries(n)) {
    if (key === "loc" || key === "start" || key === "end" || key === "extra" || key.endsWith("Comments")) continue;
    yield* walk(value);
  }
}

/** The texts a source writes for the lookup, and the places where it bypasses it. */
export function scanSource(file: SourceFile): { texts: ViewText[]; problems: Problem[] } {
  const ast = parse(file.text, { sourceType: "module", plugins: ["typescript", "jsx"], errorRecovery: false });
  const texts: ViewText[] = [];
  const problems: Problem[] = [];
  const at = (node: Node) => node.loc?.start.line ?? 0;
  const found = (node: Node, text: string, id: string | null) => texts.push({ path: file.path, line: at(node), text, id });
  const refuse = (node: Node, problem: string) => problems.push({ path: file.path, line: at(node), problem });

  for (const node of walk(ast.program)) {
    switch (node.type) {
      case "JSXText":
        if (hasWords(node.value as string)) refuse(node, `text "${(node.value as string).trim()}" is written outside the message lookup`);
        break;
      case "JSXAttribute": {
        const name = (node.name as Node).type === "JSXIdentifier" ? ((node.name as Node).name as string) : "";
        const value = node.value as Node | null;
        if (TEXT_PROPS.has(name) && value?.type === "StringLiteral" && hasWords(value.value as string)) {
          refuse(node, `${name}="${value.value as string}" is written outside the message lookup`);
        }
        break;
      }
      case "JSXOpeningElement": {
        const name = node.name as Node;
        if (name.type !== "JSXIdentifier" || name.name !== "Message") break;
        const text = attribute(node, "defaultMessage");
        const id = attribute(node, "id");
        if (text) {
          const literal = literalText(text.value as Node);
          if (literal === null) refuse(node, "<Message> needs its English text as a literal (or a descriptor from defineMessage)");
          else found(node, literal, id ? literalText(id.value as Node) : null);
        } else if (!attribute(node, "descriptor")) {
          refuse(node, "<Message> without a text");
        }
        break;
      }
      case "CallExpression": {
        const callee = node.callee as Node;
        const name = callee.type === "Identifier" ? (callee.name as string) : null;
        if (name !== "t" && name !== "defineMessage") break;
        const first = (node.arguments as Node[])[0];
        if (!first) break;
        const literal = literalText(first);
        if (literal !== null) found(node, literal, null);
        else if (first.type === "TemplateLiteral" || first.type === "BinaryExpression") refuse(node, `${name}() of a text built at run time`);
        break;
      }
      case "ObjectExpression": {
        const props = (node.properties as Node[]).filter((p) => p.type === "ObjectProperty");
        const keyOf = (p: Node) => ((p.key as Node).type === "Identifier" ? (p.key as Node).name : (p.key as Node).value);
        const text = props.find((p) => keyOf(p) === "defaultMessage");
        if (!text) break;
        const literal = literalText(text.value as Node);
        const id = props.find((p) => keyOf(p) === "id");
        if (literal !== null) found(node, literal, id ? literalText(id.value as Node) : null);
        break;
      }
    }
  }
  return { texts, problems };
}

/** Every problem of the given sources against the English catalogue. */
export function checkViewTexts(
  files: SourceFile[],
  catalogue: Readonly<Record<string, string>>,
  uncatalogued: readonly string[] = [],
): Problem[] {
  const problems: Problem[] = [];
  for (const file of files) {
    const scanned = scanSource(file);
    problems.push(...scanned.problems);
    for (const text of scanned.texts) {
      const id = messageIdOf(text.text);
      if (text.id !== null && text.id !== id) {
        problems.push({ path: text.path, line: text.line, problem: `id "${text.id}" is not the id of "${text.text}" ("${id}")` });
      } else if (!Object.prototype.hasOwnProperty.call(catalogue, id) && !uncatalogued.includes(id)) {
        problems.push({ path: text.path, line: text.line, problem: `"${text.text}" (${id}) has no entry in the English catalogue` });
      }
    }
  }
  return problems;
}

const isTestCode = (path: string) =>
  /\.test\.tsx?$/.test(path) || /(^|\/)(test|i18n)\//.test(path) || /(testSupport|testState|testing)\.ts$/.test(path);

/** The front end's production sources under src/, but the catalogues and the lookup itself. */
export function viewSources(srcRoot: string): SourceFile[] {
  const out: SourceFile[] = [];
  const visit = (dir: string) => {
    for (const name of readdirSync(dir)) {
      const path = join(dir, name);
      if (statSync(path).isDirectory()) visit(path);
      else if (/\.tsx?$/.test(name) && !name.endsWith(".d.ts")) {
        const rel = relative(srcRoot, path);
        if (!isTestCode(rel)) out.push({ path: rel, text: readFileSync(path, "utf8") });
      }
    }
  };
  visit(srcRoot);
  return out;
}
