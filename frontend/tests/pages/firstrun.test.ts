// The first-run pages in the browser: the sign-in page's modes, every onboarding page walked with the
// mouse, and the multi-device dialog with its trusted devices; each kept dark and light.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { rmSync } from "node:fs";
import { resolve } from "node:path";
import { FRESH_INSTALL } from "../../src/test/fakeIpc";
import { AppPage, MAIN_WINDOW, SCHEMES, shootPage, startRig, type Rig } from "./harness";
import { startFakeLocalServer } from "../fakes/localServer";
import { useFakeServers } from "../fakes/server";
import { buildTestEntry } from "./testEntry";

const USER = { id: "local-user-id", name: "Ann", onboarded: true, wordsTotal: 40 };

describe("sign-in page", () => {
  let rig: Rig;
  beforeAll(async () => {
    rig = await startRig();
  });
  afterAll(async () => {
    await rig?.close();
  });

  const heading = (app: AppPage) => app.page.getByRole("heading", { level: 1 });

  it("shows sign in, sign up and reset, each ending in its error without an account service", async () => {
    await shootPage(rig, "/login?mode=login", "login", {
      prepare: async (app) => {
        await expect.poll(() => heading(app).textContent()).toBe("Sign in");
        await app.page.getByLabel("Email").fill("ann@example.com");
        await app.page.getByLabel("Password", { exact: true }).fill("secret1");
        await app.page.getByRole("button", { name: "Log in" }).click();
        await expect.poll(() => app.page.getByTestId("login-error").textContent()).toBe("An error occurred while signing in.");
      },
    });
    await shootPage(rig, "/login?mode=register", "signup", {
      prepare: async (app) => {
        await expect.poll(() => heading(app).textContent()).toBe("Sign up");
        expect(app.path()).toBe("/login");
        await app.page.getByLabel("Email").fill("ann@example.com");
        await app.page.getByLabel("Password", { exact: true }).fill("abc");
        await app.page.getByLabel("Confirm password").fill("abc");
        await app.page.getByRole("button", { name: "Create account" }).click();
        await expect.poll(() => app.page.getByText("Password must be at least 6 characters long").count()).toBe(1);
      },
    });
    await shootPage(rig, "/login?mode=login", "reset", {
      prepare: async (app) => {
        await app.page.getByRole("button", { name: "Forgot?" }).click();
        await expect.poll(() => heading(app).textContent()).toBe("Reset password");
        await app.page.getByLabel("Email").fill("ann@example.com");
        await app.page.getByRole("button", { name: "Send reset link" }).click();
        await expect.poll(() => app.page.getByTestId("login-error").textContent()).toBe("An error occurred while sending the reset link.");
      },
    });
  }, 300_000);
});

describe("onboarding", () => {
  useFakeServers();
  let rig: Rig;
  beforeAll(async () => {
    rig = await startRig();
  });
  afterAll(async () => {
    await rig?.close();
  });

  const answers = {
    user_get_one: USER,
    start_recording: { sampleRate: 16000 },
    stop_recording: { samples: [], sampleRate: 16000 },
    list_microphones: [{ label: "TestMicrophone", isDefault: true, caution: false }],
    "plugin:event|emit_to": null,
  };
  // Each page as reached with the mouse from "Get started".
  const steps: [string, string, (app: AppPage) => Promise<void>][] = [
    [
      "onboarding-transcription",
      "Set up transcription",
      // The transcription page's local form, once the (fake) local server has answered.
      async (app) => expect.poll(() => app.page.getByRole("combobox", { name: "Model size" }).textContent(), { timeout: 15_000 }).toContain("Whisper Tiny"),
    ],
    ["onboarding-llm", "Set up post-processing", async (app) => app.page.getByRole("button", { name: "Continue" }).click()],
    ["onboarding-details", "Tell us about yourself", async (app) => app.page.getByRole("button", { name: "Continue" }).click()],
    [
      "onboarding-keybindings",
      "Test your keyboard shortcut",
      async (app) => {
        await app.page.getByLabel("Full name").fill("Ann Lee");
        await app.page.getByRole("button", { name: "Continue" }).click();
      },
    ],
    ["onboarding-miccheck", "Test your microphone", async (app) => app.page.getByRole("button", { name: "It works" }).click()],
    ["onboarding-tutorial", "Try out dictation", async (app) => app.page.getByRole("button", { name: "Looks good" }).click()],
    [
      "onboarding-tutorial-email",
      "Now try an email",
      async (app) => {
        await app.page.getByTestId("practice-field").fill("Bagels, always.");
        await app.page.getByRole("button", { name: "Continue" }).click();
      },
    ],
  ];

  it("walks every page from the welcome page's Get started", async () => {
    // One walk per scheme, a picture at each page (as shootPage keeps them: <name>-<scheme>.png).
    for (const scheme of SCHEMES) {
      const server = await startFakeLocalServer();
      const local = { local_transcription_ensure_started: { __byArg: "mode", answers: { cpu: { mode: "cpu", running: true, port: server.port, baseUrl: server.origin, pid: 77 } } } };
      const app = await AppPage.open(rig, "/welcome", { answers: { ...FRESH_INSTALL, ...answers, ...local }, passHttp: true, scheme, size: MAIN_WINDOW });
      try {
        await app.page.getByRole("button", { name: "Get started" }).click();
        for (const [name, title, reach] of steps) {
          await reach(app);
          await expect.poll(() => app.page.getByRole("heading", { level: 1 }).textContent()).toBe(title);
          if (name.startsWith("onboarding-tutorial")) await expect.poll(() => app.page.getByTestId("practice-card").count()).toBe(1);
          await app.pageShot(name, scheme);
        }
        expect(app.errors).toEqual([]);
      } finally {
        await app.page.close();
      }
    }
  }, 400_000);
});

describe("multi-device dialog", () => {
  let rig: Rig;
  let built: string;
  beforeAll(async () => {
    built = await buildTestEntry(resolve(__dirname, "dialogs-entry"));
    rig = await startRig(built);
  }, 60_000);
  afterAll(async () => {
    await rig?.close();
    rmSync(built, { recursive: true, force: true });
  });

  const status = {
    enabled: true,
    deviceId: "dev-recv-1",
    deviceName: "Studio PC",
    devicePlatform: "linux",
    listenAddress: "10.0.0.2",
    port: 43123,
    pairingCode: "pc-9f3a",
    lastSenderDeviceId: "dev-send-7",
    lastEventId: "event-0000002a",
    lastDeliveryStatus: "delivered",
    lastDeliveryAt: "2026-12-16T09:30:00Z",
    lastError: null,
    lastTargetClassName: "Gedit",
    lastTargetTitle: "notes.txt",
    lastTargetEditable: true,
  };
  const devices = [
    { id: "dev-lap-2", name: "Laptop", platform: "linux", role: "receiver", sharedSecret: "s1", pairedAt: "2026-12-10T10:00:00Z", lastSeenAt: null, lastKnownAddress: "10.0.0.5:4100", trusted: true },
    { id: "dev-send-7", name: "Office desktop", platform: "windows", role: "sender", sharedSecret: "s2", pairedAt: "2026-12-01T10:00:00Z", lastSeenAt: null, lastKnownAddress: null, trusted: true },
  ];
  const open = async (app: AppPage) => {
    await app.page.waitForFunction(() => "openSettingsDialog" in window);
    await expect.poll(() => app.page.getByRole("heading", { level: 1 }).count()).toBe(1);
    await app.page.evaluate(() => (window as unknown as { openSettingsDialog(d: string): void }).openSettingsDialog("multiDeviceDialogOpen"));
    await expect.poll(() => app.page.getByTestId("multi-device-dialog").count()).toBe(1);
  };

  it("shows the receiver running with its status lines", async () => {
    await shootPage(rig, "/dashboard", "multi-device", {
      answers: { user_get_one: USER, remote_receiver_status: status, paired_remote_device_list: devices, user_preferences_get: { userId: "local-user-id", remoteOutputEnabled: true, remoteTargetDeviceId: "dev-lap-2" } },
      prepare: async (app) => {
        await open(app);
        await expect.poll(() => app.page.getByText("Listening on 10.0.0.2:43123. Invite code is ready.").count()).toBe(1);
      },
    });
  }, 200_000);

  it("shows the trusted devices and the form to add one", async () => {
    await shootPage(rig, "/dashboard", "trusted-devices", {
      answers: { user_get_one: USER, remote_receiver_status: { ...status, enabled: false }, paired_remote_device_list: devices },
      prepare: async (app) => {
        await open(app);
        const dialog = app.page.getByTestId("multi-device-dialog");
        await dialog.getByText("Trusted devices").scrollIntoViewIfNeeded();
        await expect.poll(() => dialog.getByTestId("device-card").count()).toBe(2);
        await dialog.getByTestId("device-card").last().scrollIntoViewIfNeeded();
      },
    });
    await shootPage(rig, "/dashboard", "trusted-device-form", {
      answers: { user_get_one: USER, remote_receiver_status: { ...status, enabled: false }, paired_remote_device_list: devices },
      prepare: async (app) => {
        await open(app);
        await app.page.getByRole("button", { name: "Add device" }).click();
        await expect.poll(() => app.page.getByTestId("trusted-device-dialog").count()).toBe(1);
      },
    });
  }, 300_000);
});
