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
