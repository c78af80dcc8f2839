// The update as a user meets it in the built bundle: "Update ready" in the side navigation after the
// periodic check found one (the first run holds the dialog back), the dialog with its release notes, and
// the download's progress as the shell's progress events arrive.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { AppPage, shootPage, startRig, type Rig } from "./harness";

let rig: Rig;
beforeAll(async () => {
  rig = await startRig();
}, 120_000);
afterAll(async () => {
  await rig?.close();
});

const NOTES = [
  "## Faster dictation",
  "",
  "- Text is pasted **sooner** after you let go of the hotkey.",
  "- The history page keeps its place while new takes arrive.",
  "",
  "Read the [release notes](https://example.com/notes) for the rest.",
].join("\n");
const UPDATE = {
  rid: 7,
  currentVersion: "0.1.0",
  version: "9.9.9",
  date: "2026-12-01T10:00:00Z",
  body: NOTES,
  rawJson: { version: "9.9.9" },
};
const ANSWERS = { "plugin:updater|check": UPDATE, set_menu_icon: null, show_toast: null };

type Ipc = { emit(e: string, p: unknown): void; hold(command: string): () => void };
const ipc = "__QORDA_IPC__";

/** "Update ready" appears once the check has found the update, and a click opens the dialog. */
async function openFromUpdateReady(app: AppPage) {
  const entry = app.navigation().getByTestId("update-ready");
  await entry.waitFor();
  // The first check after a start holds the dialog back.
  expect(await app.page.getByTestId("update-dialog").count()).toBe(0);
  await entry.click();
  await app.page.getByTestId("update-dialog").getByText("Rarova 9.9.9 is ready to install.").waitFor();
}

describe("updates", () => {
  it("sidebar-update-ready: the entry under the navigation, the tray turned to the update picture", async () => {
    await shootPage(rig, "/dashboard", "sidebar-update-ready", {
      answers: ANSWERS,
      prepare: async (app) => {
        await app.navigation().getByTestId("update-ready").waitFor();
        await expect.poll(async () => (await app.calls("set_menu_icon")).map((c) => c.args)).toContainEqual({ variant: "update" });
        expect(await app.page.getByTestId("update-dialog").count()).toBe(0);
        // As tall as the other entries, just above Settings.
        const entry = await app.navigation().getByTestId("update-ready").boundingBox();
        const settings = await app.navigation().getByRole("button", { name: "Settings" }).boundingBox();
        expect(Math.abs(entry!.height - settings!.height)).toBeLessThanOrEqual(2); // its border
        expect(settings!.y - (entry!.y + entry!.height)).toBeLessThan(20);
        // The entry's sweep is a moving highlight: stopped for a steady picture.
        await app.page.addStyleTag({ content: "[data-testid=update-ready] { animation: none !important; }" });
      },
    });
  });

  it("update: the dialog with the versions, the date and the notes as Markdown", async () => {
    await shootPage(rig, "/dashboard", "update", {
      answers: ANSWERS,
      prepare: async (app) => {
        await openFromUpdateReady(app);
        const dialog = app.page.getByTestId("update-dialog");
        await expect.poll(() => dialog.textContent()).toContain("You're currently on version 0.1.0.");
        const notes = dialog.getByTestId("release-notes");
        // The notes' renderer loads when the dialog first shows them.
        await expect.poll(() => notes.getByRole("heading", { name: "Faster dictation" }).count()).toBe(1);
        expect(await notes.getByRole("listitem").count()).toBe(2);
        expect(await notes.getByRole("link", { name: "release notes" }).getAttribute("href")).toBe("https://example.com/notes");
        await app.page.addStyleTag({ content: "[data-testid=update-ready] { animation: none !important; }" });
      },
    });
  });

  it("update-progress: the shell's progress events move the bar and the byte count; Finished turns to installing", async () => {
    await shootPage(rig, "/dashboard", "update-progress", {
      answers: ANSWERS,
      prepare: async (app) => {
        await openFromUpdateReady(app);
        // The installation is held open while the events arrive, as the shell's download runs.
        await app.page.evaluate((k) => void (window as unknown as Record<string, Ipc>)[k].hold("plugin:updater|download_and_install"), ipc);
        await app.page.getByTestId("update-dialog").getByRole("button", { name: "Update" }).click();
        await expect.poll(async () => (await app.calls("plugin:updater|download_and_install")).map((c) => c.args)).toEqual([{ rid: 7 }]);
        const emit = (payload: unknown) =>
          app.page.evaluate(([k, p]) => (window as unknown as Record<string, Ipc>)[k as string].emit("updater://download-progress", p), [ipc, payload] as const);
        await emit({ event: "Started", data: { contentLength: 4_000_000 } });
        await emit({ event: "Progress", data: { chunkLength: 1_000_000 } });
        await emit({ event: "Progress", data: { chunkLength: 1_500_000 } });
        const bytes = app.page.getByTestId("update-bytes");
        await expect.poll(() => bytes.textContent()).toBe("2.38 MB of 3.81 MB (63%)");
        expect(await app.page.getByTestId("update-progress").textContent()).toContain("Downloading update...");
        expect(await app.page.getByRole("progressbar").first().getAttribute("aria-valuenow")).toBe("63");
        // While it runs, neither way out is open.
        for (const name of ["Later", "Update"]) expect(await app.page.getByTestId("update-dialog").getByRole("button", { name }).isDisabled()).toBe(true);
      },
    });
  });

  it("Finished: the dialog says it installs, and the restart follows the shell's answer", async () => {
    const app = await AppPage.open(rig, "/dashboard", { answers: { ...ANSWERS, "plugin:updater|download_and_install": null, "plugin:process|restart": null, "plugin:resources|close": null } });
    try {
      await openFromUpdateReady(app);
      const release = await app.page.evaluateHandle((k) => (window as unknown as Record<string, Ipc>)[k].hold("plugin:updater|download_and_install"), ipc);
      await app.page.getByTestId("update-dialog").getByRole("button", { name: "Update" }).click();
      await expect.poll(async () => (await app.calls("plugin:updater|download_and_install")).length).toBe(1);
      for (const p of [{ event: "Started", data: { contentLength: 1536 } }, { event: "Progress", data: { chunkLength: 1536 } }, { event: "Finished" }])
        await app.page.evaluate(([k, e]) => (window as unknown as Record<string, Ipc>)[k as string].emit("updater://download-progress", e), [ipc, p] as const);
      await expect.poll(() => app.page.getByTestId("update-progress").textContent()).toBe("Installing update...1.5 KB of 1.5 KB (100%)");
      expect(await app.calls("plugin:process|restart")).toEqual([]);
      await release.evaluate((r) => (r as () => void)());
      await expect.poll(async () => (await app.calls("plugin:process|restart")).length).toBe(1);
      expect(await app.page.evaluate(() => localStorage.getItem("qorda:surface-main-window-on-launch"))).toBe("1");
      expect(app.errors).toEqual([]);
    } finally {
      await app.page.close();
    }
  });
});
