// The main window's listeners of the back end's keyboard and overlay events.
import { act, render } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { getState } from "../../state/store";
import { freshWindow, settle } from "../../test/harness";
import { AppBackgroundController } from "./AppBackgroundController";

describe("main-window listeners", () => {
  it("stores held keys and the strategy, and cleans levels", async () => {
    const { ipc } = freshWindow({
      answers: { get_hotkey_strategy: "listener", read_enterprise_target: ["/e.json", null], user_get_one: null, user_set_one: { __echo: "user" }, user_preferences_get: null, "plugin:app|version": "1" },
    });
    render(<AppBackgroundController />);
    await act(() => settle(20));
    expect(getState().hotkeyStrategy).toBe("listener");
    const before = getState();
    await act(async () => {
      ipc.emit("keys_held", { keys: [] });
      await settle();
    });
    expect(getState().keysHeld).toBe(before.keysHeld);
    await act(async () => {
      ipc.emit("keys_held", { keys: ["ControlLeft", "Space"] });
      ipc.emit("recording_level", { levels: [0.5, "x", null] });
      await settle();
    });
    expect(getState().keysHeld).toEqual(["ControlLeft", "Space"]);
    expect(getState().audioLevels).toEqual([0.5, 0, 0]);
  });
});

describe("remote text", () => {
  it('"  hi  " is pasted as "hi ", stored as received, and announced', async () => {
    const { insertRemoteText } = await import("../remote/remoteText");
    const { ipc } = freshWindow({ answers: { paste: null, transcription_create: { __echo: "transcription" }, remote_receiver_status: null } });
    await insertRemoteText({ senderDeviceId: "dev-1", text: "  hi  " });
    expect(ipc.callsOf("paste")[0].args).toEqual({ text: "hi ", keybind: null });
    const stored = ipc.callsOf("transcription_create")[0].args as { transcription: Record<string, unknown> };
    expect(stored.transcription).toMatchObject({ transcript: "hi", remoteStatus: "received", remoteDeviceId: "dev-1" });
    expect(getState().snackbarMessage).toBe("Remote transcript inserted.");
    await insertRemoteText({ senderDeviceId: "dev-1", text: "   " });
    expect(ipc.callsOf("paste")).toHaveLength(1);
  });
});
