// The page parts as a user meets them: saved controls that fall back when the save fails, the dialogs'
// busy and failure paths, the empty state, and the one-recording-at-a-time player.
import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { getState } from "../state/store";
import { deferred } from "../test/fakeIpc";
import { freshWindow, settle } from "../test/harness";
import { PermissionCard, ToolResultLine } from "./Conversation";
import { ConfirmDialog, FormDialog, FormTextField } from "./Dialogs";
import { EmptyState } from "./Page";
import { RecordingPlayer } from "./RecordingPlayer";
import { SavedSelect, SavedSwitch } from "./SavedControls";

beforeEach(() => freshWindow());
afterEach(() => vi.restoreAllMocks());

const snackbar = () => ({ message: getState().snackbarMessage, mode: getState().snackbarMode, counter: getState().snackbarCounter });

describe("saved controls", () => {
  it.each([
    ["a save that succeeds keeps the new value", true, null, true],
    ["a save that fails falls back and shows its failure text", false, "Failed to save incognito mode preference. Please try again.", false],
    ["a save that fails and reports itself shows no second snackbar", false, undefined, false],
  ])("switch: %s", async (_case, succeeds, failureText, finallyChecked) => {
    let stored = false;
    const save = deferred<void>();
    const onSave = vi.fn(async (value: boolean) => {
      await save.promise;
      stored = value;
    });
    const view = render(<SavedSwitch checked={stored} onSave={onSave} failureText={failureText ?? undefined} label="Incognito mode" />);
    const input = screen.getByRole("switch", { name: "Incognito mode" }) as HTMLInputElement;
    fireEvent.click(input);
    // The switch moves at once, while the save runs.
    expect(input.checked).toBe(true);
    expect(onSave).toHaveBeenCalledWith(true);
    await act(async () => {
      if (succeeds) save.resolve();
      else save.reject(new Error("disk full"));
      await settle();
    });
    view.rerender(<SavedSwitch checked={stored} onSave={onSave} failureText={failureText ?? undefined} label="Incognito mode" />);
    expect(input.checked).toBe(finallyChecked);
    if (failureText) expect(snackbar()).toMatchObject({ message: failureText, mode: "error" });
    else expect(snackbar().counter).toBe(0);
  });

  it("select: a failed save shows the stored option again with the failure text", async () => {
    const options = [
      { value: "persistent", label: "Persistent" },
      { value: "while_active", label: "While active" },
    ];
    render(<SavedSelect value="while_active" options={options} onSave={() => Promise.reject(new Error("no"))} failureText="Failed to save dictation pill visibility preference. Please try again." label="Visibility" />);
    fireEvent.mouseDown(screen.getByRole("combobox"));
    await act(async () => {
      fireEvent.click(screen.getByRole("option", { name: "Persistent" }));
      await settle();
    });
    expect(screen.getByRole("combobox").textContent).toBe("While active");
    expect(snackbar().message).toBe("Failed to save dictation pill visibility preference. Please try again.");
  });
});

describe("dialogs", () => {
  it("a confirmation closes when its action succeeds and stays open with the error when it fails", async () => {
    const onClose = vi.fn();
    const action = vi.fn().mockRejectedValueOnce(new Error("database is locked")).mockResolvedValueOnce(undefined);
    render(<ConfirmDialog open title="Delete?" confirmLabel="Delete" onConfirm={action} onClose={onClose} />);
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Delete" }));
      await settle();
    });
    expect(screen.getByRole("alert").textContent).toBe("database is locked");
    expect(onClose).not.toHaveBeenCalled();
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Delete" }));
      await settle();
    });
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("a form shows its validation texts on submit, submits nothing while invalid, and then submits", async () => {
    const onSubmit = vi.fn();
    const Form = ({ name }: { name: string }) => (
      <FormDialog open title="Profile" submitLabel="Save" invalid={name.trim() === ""} onSubmit={onSubmit} onClose={() => undefined}>
        <FormTextField label="Username" value={name} validation={name.trim() === "" ? "A name is needed." : null} onChange={() => undefined} />
      </FormDialog>
    );
    const view = render(<Form name=" " />);
    expect(screen.queryByText("A name is needed.")).toBeNull();
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Save" }));
      await settle();
    });
    expect(screen.getByText("A name is needed.")).toBeTruthy();
    expect(onSubmit).not.toHaveBeenCalled();
    view.rerender(<Form name="Ann" />);
    await act(async () => {
      fireEvent.submit(screen.getByLabelText("Username").closest("form")!);
      await settle();
    });
    expect(onSubmit).toHaveBeenCalledTimes(1);
  });

  it("a form whose submit is disabled neither submits by its button nor by Enter", async () => {
    const onSubmit = vi.fn();
    const Form = ({ blocked }: { blocked: boolean }) => (
      <FormDialog open title="Add" submitLabel="Add" submitDisabled={blocked} onSubmit={onSubmit} onClose={() => undefined} secondaryAction={<button type="button">Remove</button>}>
        <FormTextField label="Word" value="" onChange={() => undefined} />
      </FormDialog>
    );
    const view = render(<Form blocked />);
    const add = screen.getByRole("button", { name: "Add" }) as HTMLButtonElement;
    expect(add.disabled).toBe(true);
    expect(screen.getByRole("button", { name: "Remove" })).toBeTruthy();
    await act(async () => {
      fireEvent.submit(screen.getByLabelText("Word").closest("form")!);
      await settle();
    });
    expect(onSubmit).not.toHaveBeenCalled();
    view.rerender(<Form blocked={false} />);
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Add" }));
      await settle();
    });
    expect(onSubmit).toHaveBeenCalledTimes(1);
  });

  it("the empty state says the list is empty in the page's words", () => {
    render(<EmptyState />);
    expect(screen.getByTestId("empty-state").textContent).toBe("It's quiet in here" + "There are no items to display.");
  });
});

// A stand-in audio output: enough of Web Audio for the player, recording what is started and stopped.
class FakeAudioContext {
  static started: string[] = [];
  static stopped: string[] = [];
  state = "running";
  currentTime = 0;
  destination = {};
  constructor(readonly options: { sampleRate: number }) {}
  createBuffer(_channels: number, length: number, rate: number) {
    const data = new Float32Array(length);
    return { duration: length / rate, getChannelData: () => data };
  }
  createBufferSource() {
    const source = {
      buffer: null as unknown,
      onended: null as null | (() => void),
      connect: () => undefined,
      start: () => FakeAudioContext.started.push(String(this.options.sampleRate)),
      stop: () => FakeAudioContext.stopped.push(String(this.options.sampleRate)),
    };
    return source;
  }
  resume = async () => undefined;
  close = async () => undefined;
}

describe("the recording player", () => {
  beforeEach(() => {
    FakeAudioContext.started = [];
    FakeAudioContext.stopped = [];
    vi.stubGlobal("AudioContext", FakeAudioContext);
    vi.stubGlobal("requestAnimationFrame", () => 0);
    vi.stubGlobal("cancelAnimationFrame", () => undefined);
  });
  afterEach(() => vi.unstubAllGlobals());

  const players = () => screen.getAllByTestId("recording-player").map((p) => p.dataset.state);

  it("plays one recording at a time, stops on a second press, and plays once for a double click", async () => {
    const loads: Record<string, number> = { a: 0, b: 0 };
    const load = (id: string, rate: number) => async () => {
      loads[id] += 1;
      await settle(5);
      return { samples: [0, 0.5, -0.5], sampleRate: rate };
    };
    render(
      <>
        <RecordingPlayer recordingId="a" durationMs={3700} load={load("a", 16000)} />
        <RecordingPlayer recordingId="b" durationMs={0} load={load("b", 48000)} />
      </>,
    );
    expect(screen.getAllByText("0:04")).toHaveLength(1);
    expect(screen.getAllByText("0:00")).toHaveLength(1);
    const [playA, playB] = screen.getAllByRole("button", { name: "Play audio" });
    await act(async () => {
      fireEvent.click(playA);
      fireEvent.click(playA);
      await settle(20);
    });
    expect(FakeAudioContext.started).toEqual(["16000"]);
    expect(players()).toEqual(["playing", "idle"]);
    await act(async () => {
      fireEvent.click(playB);
      await settle(20);
    });
    expect(FakeAudioContext.stopped).toEqual(["16000"]);
    expect(players()).toEqual(["idle", "playing"]);
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Pause audio" }));
      await settle();
    });
    expect(players()).toEqual(["idle", "idle"]);
    expect(loads).toEqual({ a: 2, b: 1 });
  });

  it("shows Unable to play audio snippet. when the recording cannot be loaded", async () => {
    render(<RecordingPlayer recordingId="a" durationMs={1000} load={() => Promise.reject(new Error("No audio snapshot available for this transcription"))} />);
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Play audio" }));
      await settle();
    });
    expect(snackbar()).toMatchObject({ message: "Unable to play audio snippet.", mode: "error" });
    expect(players()).toEqual(["idle"]);
  });
});

describe("conversation parts", () => {
  const request = (toolId: string, params: Record<string, unknown>) => ({ id: "p1", toolId, params, status: "pending" as const, conversationId: "c1", createdAt: 0 });

  it.each([
    ["paste", { text: "hi", reason: "r" }, ["Deny", "Allow", "Always allow"], true, null],
    ["get_accessibility_info", { reason: "r" }, ["Deny", "Allow", "Always allow"], false, null],
    // Each terminal command is approved on its own, seen whole.
    ["run_terminal_command", { command: "rm -rf ~/tmp/build && make", reason: "r" }, ["Deny", "Allow"], true, "rm -rf ~/tmp/build && make"],
  ])("the card of %s with %j", (toolId, params, buttons, info, command) => {
    render(<PermissionCard permission={request(toolId, params)} toolInfo={undefined} onDecide={() => {}} />);
    expect(screen.getAllByRole("button").map((b) => b.textContent)).toEqual(buttons);
    expect(screen.queryByTestId("permission-info") !== null).toBe(info);
    expect(screen.queryByTestId("permission-command")?.textContent ?? null).toBe(command);
    expect(screen.getByText(toolId)).toBeTruthy();
  });

  it("a card's button decides on the press, which goes no further", () => {
    const onDecide = vi.fn();
    const beneath = vi.fn();
    render(
      <div onMouseDown={beneath}>
        <PermissionCard permission={request("paste", { text: "hi" })} toolInfo={{ id: "paste", description: "Paste text", instructions: "", schema: {} }} onDecide={onDecide} />
      </div>,
    );
    fireEvent.mouseDown(screen.getByRole("button", { name: "Always allow" }));
    expect(onDecide.mock.calls).toEqual([[{ status: "allowed", alwaysAllow: true }]]);
    expect(beneath).not.toHaveBeenCalled();
    // The click that follows the press decides nothing more.
    fireEvent.click(screen.getByRole("button", { name: "Always allow" }), { detail: 1 });
    expect(onDecide).toHaveBeenCalledTimes(1);
  });

  it("a tool line names an unknown tool by its id, with the reason", () => {
    const message = { id: "m", conversationId: "c", role: "system", content: "{}", createdAt: "", metadata: { type: "tool-result", toolCallId: "t", toolName: "mystery", reason: "why" } };
    render(<ToolResultLine message={message} toolInfoById={{}} />);
    expect(screen.getByTestId("tool-result").textContent).toBe("mystery — why");
  });
});
