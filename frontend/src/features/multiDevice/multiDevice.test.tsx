import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { LocaleProvider } from "../../i18n/Message";
import { localeConfig } from "../../i18n/locale";
import { setSettingsDialogOpen } from "../../state/settings";
import { getState } from "../../state/store";
import { FRESH_INSTALL, fails } from "../../test/fakeIpc";
import { freshWindow, settle } from "../../test/harness";
import type { PairedRemoteDevice, RemoteReceiverStatus } from "../../types/records";
import { MainWindow } from "../app/MainWindow";
import { createTestRouter } from "../app/routes";
import { AppThemeProvider } from "../app/theme";
import { decodeInvite, encodeInvite } from "./invite";

const RUNNING: RemoteReceiverStatus = {
  enabled: true,
  deviceId: "dev-recv-1",
  deviceName: "Studio PC",
  devicePlatform: "linux",
  listenAddress: "10.0.0.2",
  port: 43123,
  pairingCode: "pc-9f3a",
  lastSenderDeviceId: null,
  lastEventId: null,
  lastDeliveryStatus: null,
  lastDeliveryAt: null,
  lastError: null,
  lastTargetClassName: null,
  lastTargetTitle: null,
  lastTargetEditable: null,
};
const STOPPED: RemoteReceiverStatus = { ...RUNNING, enabled: false, listenAddress: null, port: null };

const device = (id: string, role: "receiver" | "sender", pairedAt: string, extra: Partial<PairedRemoteDevice> = {}): PairedRemoteDevice => ({
  id,
  name: `Device ${id}`,
  platform: "linux",
  role,
  sharedSecret: `secret-${id}`,
  pairedAt,
  lastSeenAt: null,
  lastKnownAddress: role === "receiver" ? "10.0.0.9:4000" : null,
  trusted: true,
  ...extra,
});

const PREFS = { userId: "local-user-id", remoteOutputEnabled: false, remoteTargetDeviceId: null, remoteReceiverPort: null, remoteReceiverAutoStart: false };

let clipboard: string[];
beforeEach(() => {
  clipboard = [];
  Object.defineProperty(navigator, "clipboard", { configurable: true, value: { writeText: (text: string) => (clipboard.push(text), Promise.resolve()) } });
});
afterEach(() => vi.restoreAllMocks());

async function openDialog(answers: Record<string, unknown> = {}) {
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  const window = freshWindow({
    answers: {
      ...FRESH_INSTALL,
      user_get_one: { id: "local-user-id", name: "Ann", onboarded: true },
      user_preferences_get: PREFS,
      remote_receiver_status: RUNNING,
      ...answers,
    },
  });
  render(
    <LocaleProvider config={localeConfig({ languages: ["en-US"] })}>
      <AppThemeProvider>
        <MainWindow router={createTestRouter(["/dashboard"])} />
      </AppThemeProvider>
    </LocaleProvider>,
  );
  await act(() => settle(30));
  act(() => setSettingsDialogOpen("multiDeviceDialogOpen", true));
  await act(() => settle(20));
  return { ...window, dialog: () => within(screen.getByTestId("multi-device-dialog")) };
}

const snackbar = () => ({ message: getState().snackbarMessage, mode: getState().snackbarMode });
const click = async (scope: { getByRole: typeof screen.getByRole }, name: string) => {
  fireEvent.click(scope.getByRole("button", { name }));
  await act(() => settle(20));
};

describe("invite code", () => {
  const invite = encodeInvite(RUNNING, "linux");

  it("reads back the receiver it was made from, with or without padding and surrounding spaces", () => {
    const expected = {
      version: 1,
      receiverDeviceId: "dev-recv-1",
      receiverDeviceName: "Studio PC",
      receiverPlatform: "linux",
      receiverAddress: "10.0.0.2:43123",
      pairingCode: "pc-9f3a",
    };
    expect(invite).toMatch(/^qorda-pair:[A-Za-z0-9_-]+$/);
    const padded = invite + "=".repeat((4 - ((invite.length - "qorda-pair:".length) % 4)) % 4);
    for (const text of [invite, `  ${invite}\n`, padded]) expect(decodeInvite(text)).toEqual(expected);
    // Keys in their fixed order; the window's platform stands in for a receiver that names none.
    const json = atob(invite.slice("qorda-pair:".length).replace(/-/g, "+").replace(/_/g, "/") + "==".slice(0, (4 - ((invite.length - 11) % 4)) % 4));
    expect(Object.keys(JSON.parse(json))).toEqual(Object.keys(expected));
    expect(decodeInvite(encodeInvite({ ...RUNNING, devicePlatform: "", deviceName: "Zoë’s desk" }, "linux"))).toMatchObject({ receiverPlatform: "linux", receiverDeviceName: "Zoë’s desk" });
  });

  it.each([
    ["foo:", "Pair code is not a valid Rarova remote invite."],
    ["qorda-pairx", "Pair code is not a valid Rarova remote invite."],
    [`qorda-pair:${btoa(JSON.stringify({ version: 2, receiverDeviceId: "a", receiverDeviceName: "b", receiverPlatform: "c", receiverAddress: "d", pairingCode: "e" }))}`, "Pair code is missing required receiver information."],
    [`qorda-pair:${btoa(JSON.stringify({ version: 1, receiverDeviceId: "a", receiverDeviceName: "", receiverPlatform: "c", receiverAddress: "d", pairingCode: "e" }))}`, "Pair code is missing required receiver information."],
  ])("refuses %s", (text, message) => {
    expect(() => decodeInvite(text)).toThrow(message);
  });

  it("fails with the decoder's error for a text that is not base64 or not JSON", () => {
    expect(() => decodeInvite("qorda-pair:@@@")).toThrow();
    expect(() => decodeInvite(`qorda-pair:${btoa("not json")}`)).toThrow(SyntaxError);
  });
});

describe("multi-device dialog", { timeout: 40_000 }, () => {
  it("copies the running receiver's invite, and refuses while the receiver is stopped", async () => {
    const { dialog, ipc } = await openDialog();
    expect(dialog().getByText("Listening on 10.0.0.2:43123. Invite code is ready.")).toBeTruthy();
    await click(dialog(), "Copy invite");
    expect(clipboard).toHaveLength(1);
    expect(decodeInvite(clipboard[0]).receiverAddress).toBe("10.0.0.2:43123");
    expect(snackbar()).toEqual({ message: "Multi-device pairing invite copied.", mode: "success" });

    // The status is fetched again every 2 s while the dialog is open.
    ipc.answers.remote_receiver_status = STOPPED;
    await act(() => settle(2100));
    expect(dialog().getByText("Enable receiver mode so paired senders can deliver final transcript text locally.")).toBeTruthy();
    expect(dialog().queryByRole("button", { name: "Copy invite" })).toBeNull();
  });

  it("switches the receiver on with the saved port and off again", async () => {
    const { dialog, ipc } = await openDialog({
      remote_receiver_status: STOPPED,
      user_preferences_get: { ...PREFS, remoteReceiverPort: 45000 },
      remote_receiver_start: { ...RUNNING, port: 45000 },
      remote_receiver_stop: null,
    });
    fireEvent.click(dialog().getByRole("switch", { name: "Receive transcript from another device" }));
    await act(() => settle(20));
    expect(ipc.callsOf("remote_receiver_start").map((c) => c.args)).toEqual([{ args: { port: 45000 } }]);
    expect(getState().remoteReceiverStatus?.enabled).toBe(true);
    ipc.answers.remote_receiver_status = STOPPED;
    fireEvent.click(dialog().getByRole("switch", { name: "Receive transcript from another device" }));
    await act(() => settle(20));
    expect(ipc.callsOf("remote_receiver_stop")).toHaveLength(1);
    expect(getState().remoteReceiverStatus?.enabled).toBe(false);
  });

  it("refuses a receiver port that is not a positive integer, and applies a good one with a restart", async () => {
    const { dialog, ipc } = await openDialog({ remote_receiver_start: { ...RUNNING, port: 45001 }, remote_receiver_stop: null });
    const field = () => dialog().getByRole("textbox", { name: "Receiver port" });
    for (const text of ["0", "-5", "12.5", "80x"]) {
      fireEvent.change(field(), { target: { value: text } });
      await click(dialog(), "Apply");
      expect(snackbar()).toEqual({ message: "Receiver port must be a positive integer.", mode: "error" });
    }
    expect(ipc.callsOf("user_preferences_set")).toHaveLength(0);
    expect(ipc.callsOf("remote_receiver_start")).toHaveLength(0);

    fireEvent.change(field(), { target: { value: " 45001 " } });
    await click(dialog(), "Apply");
    expect(ipc.callsOf("user_preferences_set").at(-1)?.args).toMatchObject({ preferences: { remoteReceiverPort: 45001 } });
    expect(ipc.callsOf("remote_receiver_start").map((c) => c.args)).toEqual([{ args: { port: 45001 } }]);
    expect(snackbar()).toEqual({ message: "Receiver port updated and receiver restarted.", mode: "success" });
  });

  it("imports an invite: pairs, and routes dictation to the new receiver", async () => {
    const paired = device("dev-recv-1", "receiver", "2026-12-16T10:00:00Z", { name: "Studio PC", lastKnownAddress: "10.0.0.2:43123" });
    const { dialog, ipc } = await openDialog({ remote_sender_pair_with_receiver: paired });
    await click(dialog(), "Import invite");
    const importer = within(screen.getByTestId("import-invite-dialog"));
    expect((importer.getByRole("button", { name: "Pair" }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(importer.getByRole("textbox", { name: "Pairing invite" }), { target: { value: `  ${encodeInvite(RUNNING, "linux")}  ` } });
    await click(importer, "Pair");
    expect(ipc.callsOf("remote_sender_pair_with_receiver")[0].args).toEqual({
      args: { receiverDeviceId: "dev-recv-1", receiverName: "Studio PC", receiverPlatform: "linux", receiverAddress: "10.0.0.2:43123", pairingCode: "pc-9f3a" },
    });
    expect(getState().userPrefs).toMatchObject({ remoteTargetDeviceId: "dev-recv-1", remoteOutputEnabled: true });
    expect(snackbar()).toEqual({ message: "Paired with Studio PC.", mode: "success" });
    await act(() => settle(400));
    expect(screen.queryByTestId("import-invite-dialog")).toBeNull();
    expect((dialog().getByRole("switch", { name: "Send transcript to another device" }) as HTMLInputElement).checked).toBe(true);
    expect(dialog().getByText("Active receiver: Studio PC")).toBeTruthy();
  });

  it("keeps the import dialog open with its text when the invite or the pairing fails", async () => {
    const { dialog, ipc } = await openDialog({ remote_sender_pair_with_receiver: fails("Timed out connecting to remote receiver at 10.0.0.2:43123") });
    await click(dialog(), "Import invite");
    const importer = within(screen.getByTestId("import-invite-dialog"));
    const field = importer.getByRole("textbox", { name: "Pairing invite" });
    fireEvent.change(field, { target: { value: "foo:" } });
    await click(importer, "Pair");
    expect(snackbar()).toEqual({ message: "Pair code is not a valid Rarova remote invite.", mode: "error" });
    expect(ipc.callsOf("remote_sender_pair_with_receiver")).toHaveLength(0);

    fireEvent.change(field, { target: { value: encodeInvite(RUNNING, "linux") } });
    await click(importer, "Pair");
    expect(snackbar()).toEqual({ message: "Timed out connecting to remote receiver at 10.0.0.2:43123", mode: "error" });
    expect(screen.getByTestId("import-invite-dialog")).toBeTruthy();
    expect((field as HTMLTextAreaElement).value).toBe(encodeInvite(RUNNING, "linux"));
    expect(getState().userPrefs?.remoteTargetDeviceId).toBeNull();
  });

  it("turns sender output on with the newest receiver, refuses without one, and sends the transport test", async () => {
    const { dialog, ipc } = await openDialog({
      paired_remote_device_list: [device("old", "receiver", "2026-01-01T00:00:00Z"), device("new", "receiver", "2026-06-01T00:00:00Z"), device("s", "sender", "2026-09-01T00:00:00Z")],
      remote_sender_deliver_final_text: null,
    });
    expect(dialog().getAllByTestId("device-card").map((c) => c.querySelector("p")?.textContent)).toEqual(["Device s", "Device new", "Device old"]);
    fireEvent.click(dialog().getByRole("switch", { name: "Send transcript to another device" }));
    await act(() => settle(20));
    expect(getState().userPrefs).toMatchObject({ remoteTargetDeviceId: "new", remoteOutputEnabled: true });
    await click(dialog(), "Send test");
    expect(ipc.callsOf("remote_sender_deliver_final_text")[0].args).toEqual({ args: { targetDeviceId: "new", text: "remote-transport-test", mode: "test" } });
    expect(snackbar()).toEqual({ message: "Remote test acknowledged.", mode: "success" });

    ipc.answers.remote_sender_deliver_final_text = fails("Remote receiver rejected the delivery");
    await click(dialog(), "Send test");
    expect(snackbar()).toEqual({ message: "Remote receiver rejected the delivery", mode: "error" });
  });

  it("refuses sender output without a paired receiver", async () => {
    const { dialog, ipc } = await openDialog({ paired_remote_device_list: [device("s", "sender", "2026-09-01T00:00:00Z")] });
    fireEvent.click(dialog().getByRole("switch", { name: "Send transcript to another device" }));
    await act(() => settle(20));
    expect(snackbar()).toEqual({ message: "Pair a receiver first.", mode: "error" });
    expect(ipc.callsOf("user_preferences_set")).toHaveLength(0);
  });

  it("deletes the active receiver and turns output off; a failed delete keeps the device", async () => {
    const active = device("r1", "receiver", "2026-06-01T00:00:00Z");
    const { dialog, ipc } = await openDialog({
      paired_remote_device_list: [active],
      user_preferences_get: { ...PREFS, remoteOutputEnabled: true, remoteTargetDeviceId: "r1" },
      paired_remote_device_delete: fails("database is locked"),
    });
    const card = () => within(dialog().getByTestId("device-card"));
    await click(card(), "Delete");
    expect(snackbar()).toEqual({ message: "database is locked", mode: "error" });
    expect(getState().pairedRemoteDeviceById.r1).toEqual(active);
    expect(getState().userPrefs).toMatchObject({ remoteOutputEnabled: true, remoteTargetDeviceId: "r1" });

    ipc.answers.paired_remote_device_delete = null;
    await click(card(), "Delete");
    expect(getState().pairedRemoteDeviceById.r1).toBeUndefined();
    expect(getState().userPrefs).toMatchObject({ remoteOutputEnabled: false, remoteTargetDeviceId: null });
    expect(snackbar()).toEqual({ message: "Trusted device deleted", mode: "success" });
  });

  it("adds a trusted device by hand with its required fields, and an edited id stores a second device", async () => {
    const { dialog, ipc } = await openDialog({ paired_remote_device_upsert: { __echo: "args" } });
    await click(dialog(), "Add device");
    const form = () => within(screen.getByTestId("trusted-device-dialog"));
    const type = (label: string, value: string) => fireEvent.change(form().getByRole("textbox", { name: label }), { target: { value } });
    type("Device name", " Laptop ");
    type("Device ID", "dev-l");
    type("Shared secret", "s3cret");
    await click(form(), "Save");
    expect(form().getByText("Name, device ID, receiver address, and shared secret are required.")).toBeTruthy();
    expect(ipc.callsOf("paired_remote_device_upsert")).toHaveLength(0);
    type("Receiver address", " 10.0.0.5:4100 ");
    await click(form(), "Save");
    expect(ipc.callsOf("paired_remote_device_upsert")[0].args).toMatchObject({
      args: { id: "dev-l", name: "Laptop", platform: "windows", role: "receiver", sharedSecret: "s3cret", lastSeenAt: null, lastKnownAddress: "10.0.0.5:4100", trusted: true },
    });
    const first = getState().pairedRemoteDeviceById["dev-l"];
    expect(first).toBeTruthy();

    await click(within(dialog().getByTestId("device-card")), "Edit");
    type("Device ID", "dev-l2");
    await click(form(), "Save");
    expect(Object.keys(getState().pairedRemoteDeviceById).sort()).toEqual(["dev-l", "dev-l2"]);
    expect(getState().pairedRemoteDeviceById["dev-l"]).toEqual(first);
  });

  it("warns when the last delivery went to this program's own window", async () => {
    const { dialog } = await openDialog({
      remote_receiver_status: { ...RUNNING, lastDeliveryStatus: "failed", lastTargetClassName: "Rarova", lastTargetTitle: "Rarova", lastTargetEditable: false, lastError: "no field" },
    });
    expect(dialog().getByText("Last target: Rarova (Rarova)")).toBeTruthy();
    expect(dialog().getByText("Last error: no field")).toBeTruthy();
    expect(dialog().getByText(/targeted the Rarova window itself/)).toBeTruthy();
    expect(dialog().getByText(/no editable text field was focused/)).toBeTruthy();
  });
});
