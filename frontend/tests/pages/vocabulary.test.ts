// The vocabulary page in the built bundle at the main window's size, dark and light.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { AppPage, shootPage, startRig, type Rig } from "./harness";

let rig: Rig;
beforeAll(async () => {
  rig = await startRig();
});
afterAll(async () => {
  await rig?.close();
});

const term = (id: string, createdAt: number, sourceValue: string, destinationValue = "", isReplacement = false) => ({
  id,
  createdAt,
  createdByUserId: "",
  sourceValue,
  destinationValue,
  isReplacement,
  isDeleted: false,
});
const TERMS = [
  term("s1", 5, "Claude Code"),
  term("s2", 4, "Rarova"),
  term("s3", 3, "Kubernetes"),
  term("r1", 2, "cpp", "C++", true),
  term("r2", 1, "brb", "be right back", true),
];

describe("the vocabulary page", () => {
  it("keeps its spellings and replacements, dark and light", async () => {
    await shootPage(rig, "/dashboard/vocabulary", "vocabulary", {
      answers: { term_list: TERMS },
      prepare: async (app) => {
        await app.page.getByTestId("term-r2").waitFor();
      },
    });
  });

  it("keeps its empty lists, dark and light", async () => {
    await shootPage(rig, "/dashboard/vocabulary", "vocabulary-empty", {
      prepare: async (app) => {
        await app.page.getByRole("button", { name: "Add a replacement" }).waitFor();
      },
    });
  });

  it("keeps its replacements, dark and light", async () => {
    await shootPage(rig, "/dashboard/vocabulary", "vocabulary-replacements", {
      answers: { term_list: TERMS },
      prepare: async (app) => {
        await app.page.getByTestId("term-r2").scrollIntoViewIfNeeded();
      },
    });
  });

  it("keeps the add dialog, dark and light", async () => {
    await shootPage(rig, "/dashboard/vocabulary", "vocabulary-add", {
      answers: { term_list: TERMS },
      prepare: async (app) => {
        await app.page.getByRole("button", { name: "Add a spelling" }).click();
        await app.page.getByLabel("A name, a product, a piece of jargon").fill("Tailscale\n\nPostgres\nGrafana");
        await app.page.getByRole("button", { name: "Add (3)" }).waitFor();
      },
    });
  });

  it("adds three spellings from three lines", async () => {
    const app = await AppPage.open(rig, "/dashboard/vocabulary", { answers: { term_create: { __echo: "term" } } });
    await app.page.getByRole("button", { name: "Add a spelling" }).click();
    await app.page.getByLabel("A name, a product, a piece of jargon").fill("a\n\nb\nc");
    await app.page.getByRole("button", { name: "Add (3)" }).click();
    await expect.poll(async () => (await app.calls("term_create")).map((c) => (c.args as { term: { sourceValue: string } }).term.sourceValue)).toEqual(["a", "b", "c"]);
    await app.page.close();
  });
});
