import { render } from "@testing-library/react";
import { act, useState } from "react";
import { describe, expect, it } from "vitest";
import { getState } from "./store";
import { useEventSubscription } from "./useEventSubscription";
import { freshWindow, settle } from "../test/harness";

function Subscriber({ onEvent }: { onEvent: (p: unknown) => void }) {
  useEventSubscription("overlay_phase", onEvent);
  return null;
}

describe("view-scoped subscription", () => {
  it("leaves no listener behind when the view goes before the listen was confirmed", async () => {
    const { ipc } = freshWindow();
    const confirm = ipc.hold("plugin:event|listen");
    const view = render(<Subscriber onEvent={() => undefined} />);
    view.unmount();
    expect(ipc.callsOf("plugin:event|unlisten")).toEqual([]);
    confirm();
    await settle();
    expect(ipc.callsOf("plugin:event|unlisten")).toHaveLength(1);
    expect(ipc.listeners).toEqual([]);
  });

  it("shows a handler's failure as an error snackbar and keeps receiving", async () => {
    const { ipc } = freshWindow();
    const seen: unknown[] = [];
    function Failing() {
      const [n, setN] = useState(0);
      useEventSubscription("overlay_phase", (p) => {
        seen.push(p);
        setN(n + 1);
        if (seen.length === 1) throw new Error("boom");
      });
      return <span>{n}</span>;
    }
    render(<Failing />);
    await settle();
    await act(async () => {
      ipc.emit("overlay_phase", { phase: "recording" });
      await settle();
    });
    expect(getState().snackbarMessage).toBe("Error: boom");
    expect(getState().snackbarMode).toBe("error");
    await act(async () => {
      ipc.emit("overlay_phase", { phase: "idle" });
      await settle();
    });
    expect(seen).toEqual([{ phase: "recording" }, { phase: "idle" }]);
    expect(ipc.listeners).toHaveLength(1);
  });
});
