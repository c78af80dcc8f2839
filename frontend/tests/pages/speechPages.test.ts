// The transcription and translation pages of the built bundle against a fake local transcription server:
// what a person sees and does, with the pictures of each page kept dark and light.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { AppPage, shootPage, startRig, type Rig } from "./harness";
import { startFakeLocalServer, type FakeLocalServer } from "../fakes/localServer";
import { useFakeServers } from "../fakes/server";

useFakeServers();

let rig: Rig;
beforeAll(async () => {
  rig = await startRig();
});
afterAll(async () => {
  await rig?.close();
});

// The page's first loads start the local server and ask it for devices and seven statuses.
const WAIT = { timeout: 15_000 };

// A status's validation text, in the words this build's server uses for a size it lacks (the real server
// says it when a download is asked for; the whole-program run checks that).
const NOT_SHIPPED = (model: string) => `This build ships one English model ('tiny'); the '${model}' model is not available`;

async function localServer(): Promise<FakeLocalServer> {
  const server = await startFakeLocalServer();
  server.missingText = NOT_SHIPPED;
  return server;
}

function answersFor(server: FakeLocalServer, preferences: Record<string, unknown> = {}) {
  return {
    passHttp: true,
    answers: {
      // This machine has no GPU build: only the CPU server starts.
      local_transcription_ensure_started: { __byArg: "mode", answers: { cpu: { mode: "cpu", running: true, port: server.port, baseUrl: server.origin, pid: 77 } } },
      user_preferences_get: { userId: "local-user-id", transcriptionMode: "local", ...preferences },
    },
  };
}

const savedPreferences = async (app: AppPage) => (await app.calls("user_preferences_set")).map((c) => (c.args as { preferences: Record<string, unknown> }).preferences);

async function openModelMenu(app: AppPage) {
  await app.page.getByRole("combobox", { name: "Model size" }).click();
  await expect.poll(() => app.page.getByTestId("model-detail-tiny").textContent(), WAIT).toBe("Downloaded");
}

describe("transcription page", { timeout: 90_000 }, () => {
  it("shows the local mode with the server's device and the shipped model, dark and light", async () => {
    const server = await localServer();
    await shootPage(rig, "/dashboard/transcription", "transcription", {
      ...answersFor(server),
      prepare: async (app) => {
        await expect.poll(() => app.page.getByRole("combobox", { name: "Processing device" }).textContent(), WAIT).toBe("CPU • Fake CPU");
        await expect.poll(() => app.page.getByRole("combobox", { name: "Model size" }).textContent(), WAIT).toContain("Whisper Tiny (77 MB)");
        await expect.poll(() => app.page.getByTestId("model-status-refreshing").count(), WAIT).toBe(0);
      },
    });
  });

  it("lists the sizes with the server's not-available text and a download's progress, dark and light", async () => {
    const server = await localServer();
    server.downloadTotal = 2_097_152;
    await shootPage(rig, "/dashboard/transcription", "local-models", {
      ...answersFor(server),
      prepare: async (app) => {
        // Each scheme's page starts its own download: the last one's held poll is let go.
        server.stalls.length = 0;
        await openModelMenu(app);
        await expect.poll(() => app.page.getByTestId("model-detail-base").textContent(), WAIT).toBe(NOT_SHIPPED("base"));
        // The second of three polls reports half of the file; the next one is held, so the download stays under way.
        server.downloadPolls = 3;
        await app.page.getByTestId("model-action-small").click();
        await expect.poll(() => app.page.getByTestId("model-progress-small").textContent(), { timeout: 10_000 }).toBe("50% • 1.00 MB of 2.00 MB");
        server.stalls.push(/\/download\/job-/);
        await expect.poll(() => app.page.getByTestId("model-action-small").textContent(), WAIT).toBe("Downloading...");
        expect(await app.page.getByTestId("model-action-small").isDisabled()).toBe(true);
      },
    });
  });

  it("refuses a size that is not downloaded, and keeps the choice", async () => {
    const server = await localServer();
    const app = await AppPage.open(rig, "/dashboard/transcription", answersFor(server));
    await openModelMenu(app);
    await app.page.getByTestId("model-option-base").click();
    await expect.poll(() => app.page.getByTestId("snackbar").textContent(), WAIT).toBe("Download this model before selecting it.");
    expect((await savedPreferences(app)).some((p) => p.transcriptionModelSize && p.transcriptionModelSize !== "tiny")).toBe(false);
    await expect.poll(() => app.page.getByRole("combobox", { name: "Model size" }).textContent(), WAIT).toContain("Whisper Tiny (77 MB)");
  });

  it("shows the rewriting part with its mode and the screen-context switch, dark and light", async () => {
    const server = await localServer();
    await shootPage(rig, "/dashboard/transcription", "rewriting", {
      ...answersFor(server, { postProcessingMode: "api" }),
      prepare: async (app) => {
        const rewriting = app.page.getByRole("heading", { name: "Rewriting" });
        await expect.poll(() => app.page.getByRole("switch", { name: "Use screen context for dictation" }).isVisible(), WAIT).toBe(true);
        await rewriting.evaluate((h) => h.scrollIntoView({ block: "start" }));
        await app.page.getByRole("button", { name: "Advanced" }).click();
        await expect.poll(() => app.page.getByRole("switch", { name: "Real-time output" }).count(), WAIT).toBe(1);
      },
    });
  });

  it("shows the API mode with the key list, dark and light", async () => {
    const server = await localServer();
    await shootPage(rig, "/dashboard/transcription", "transcription-api", {
      ...answersFor(server, { transcriptionMode: "api" }),
      prepare: async (app) => {
        await expect.poll(() => app.page.getByRole("button", { name: "Add API key" }).first().isVisible(), WAIT).toBe(true);
      },
    });
  });

  it("stores the mode the switch chooses", async () => {
    const server = await localServer();
    const app = await AppPage.open(rig, "/dashboard/transcription", answersFor(server));
    await app.page.getByRole("tablist", { name: "Post-processing mode" }).getByRole("tab", { name: "API" }).click();
    await expect.poll(async () => (await savedPreferences(app)).at(-1)?.postProcessingMode, WAIT).toBe("api");
    await expect.poll(() => app.page.getByRole("switch", { name: "Use screen context for dictation" }).isVisible(), WAIT).toBe(true);
    await app.page.getByRole("tablist", { name: "Processing mode", exact: true }).getByRole("tab", { name: "API" }).click();
    await expect.poll(async () => (await savedPreferences(app)).at(-1)?.transcriptionMode, WAIT).toBe("api");
    await expect.poll(() => app.page.getByRole("combobox", { name: "Model size" }).count(), WAIT).toBe(0);
  });
});

describe("translation page", { timeout: 90_000 }, () => {
  it("turns translation on with English as the target, and names both languages, dark and light", async () => {
    const server = await localServer();
    await shootPage(rig, "/dashboard/translation", "translation", {
      ...answersFor(server, { translationEnabled: false, translationTargetLanguage: null }),
      prepare: async (app) => {
        await expect.poll(() => app.page.getByText("You dictate in English.").isVisible(), WAIT).toBe(true);
        await app.page.getByRole("switch", { name: "Enable translation" }).click();
        await expect.poll(async () => (await savedPreferences(app)).at(-1), WAIT).toMatchObject({ translationEnabled: true, translationTargetLanguage: "en" });
        await expect.poll(() => app.page.getByRole("combobox", { name: "Translation target language" }).textContent(), WAIT).toBe("English");
        await expect.poll(() => app.page.getByText("You dictate in English, and it arrives as English.").isVisible(), WAIT).toBe(true);
      },
    });
  });
});
