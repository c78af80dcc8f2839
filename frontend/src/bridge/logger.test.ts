import { afterEach, describe, expect, it, vi } from "vitest";
import { formatLogMessage, frameLocation, getLogger, installLogging, stripAnsi, writeLogStreamRecord } from "./logger";
import { fails } from "../test/fakeIpc";
import { freshWindow, logMessages, settle } from "../test/harness";

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("log records", () => {
  it("joins a text, an object and a number with single spaces into one Info record", async () => {
    const { ipc } = freshWindow();
    getLogger().info("loaded", { a: 1 }, 3);
    await settle();
    const [record] = ipc.callsOf("plugin:log|log");
    expect(record.args).toMatchObject({ level: 3, message: 'loaded {"a":1} 3' });
    expect((record.args as { location?: string }).location).toMatch(/^.+@.+:\d+:\d+$/);
  });

  it("takes the logger method's frame however deep the caller, and leaves the stack limit as it was", async () => {
    const { ipc } = freshWindow();
    const limit = (Error as { stackTraceLimit?: number }).stackTraceLimit;
    const nested = (depth: number): void => (depth === 0 ? getLogger().info("deep") : nested(depth - 1));
    getLogger().info("shallow");
    nested(40);
    await settle();
    const [shallow, deep] = ipc.callsOf("plugin:log|log").map((c) => (c.args as { location?: string }).location);
    expect(shallow).toMatch(/^.+@.+:\d+:\d+$/);
    expect(deep).toBe(shallow);
    expect((Error as { stackTraceLimit?: number }).stackTraceLimit).toBe(limit);
  });

  it.each([
    ["warning", 4],
    ["error", 5],
    ["verbose", 2],
  ] as const)("%s sends level %i", async (method, level) => {
    const { ipc } = freshWindow();
    getLogger()[method]("x");
    await settle();
    expect(ipc.callsOf("plugin:log|log")[0].args).toMatchObject({ level, message: "x" });
  });

  it("writes errors as their stack, and values JSON cannot write as their text form", () => {
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;
    const noStack = new Error("plain");
    noStack.stack = "";
    expect(formatLogMessage([noStack, cyclic, undefined])).toBe("plain [object Object] undefined");
    expect(formatLogMessage([new Error("deep")])).toMatch(/^Error: deep\n/);
  });

  it("drops a record the back end cannot take, without reporting it again", async () => {
    const { ipc } = freshWindow({ answers: { "plugin:log|log": fails("log plugin missing") } });
    const rejections: unknown[] = [];
    const onRejection = (e: PromiseRejectionEvent) => rejections.push(e.reason);
    window.addEventListener("unhandledrejection", onRejection);
    getLogger().error("first");
    await settle(10);
    window.removeEventListener("unhandledrejection", onRejection);
    expect(ipc.callsOf("plugin:log|log")).toHaveLength(1);
    expect(rejections).toEqual([]);
  });
});

describe("stopwatch", () => {
  it("logs the time of a success at Info and of a failure at Error, and rethrows", async () => {
    const { ipc } = freshWindow();
    const now = vi.spyOn(performance, "now");
    now.mockReturnValueOnce(100).mockReturnValueOnce(112);
    await expect(getLogger().stopwatch("x", async () => 5)).resolves.toBe(5);
    now.mockReturnValueOnce(0).mockReturnValueOnce(7.6);
    await expect(getLogger().stopwatch("y", () => Promise.reject("nope"))).rejects.toBe("nope");
    await settle();
    expect(logMessages(ipc, 3)).toEqual(["x completed in 12ms"]);
    expect(logMessages(ipc, 5)).toEqual(["y failed in 8ms nope"]);
  });
});

describe("locations", () => {
  it.each([
    ["Error\n    at record (http://h/a.js:10:5)\n    at FrontendLogger.info (http://h/a.js:20:7)", 1, "FrontendLogger.info@http://h/a.js:20:7"],
    ["Error\n    at http://h/a.js:1:2\n    at http://h/a.js:3:4", 1, "<anonymous>@http://h/a.js:3:4"],
    ["record@rarova://localhost/assets/i.js:1:2\ninfo@rarova://localhost/assets/i.js:3:4", 1, "info@rarova://localhost/assets/i.js:3:4"],
    ["record@x.js:1:2\n@x.js:3:4", 1, "<anonymous>@x.js:3:4"],
    ["no frames here", 1, undefined],
  ])("%#: frame %i of a stack", (stack, depth, expected) => {
    expect(frameLocation(stack, depth)).toBe(expected);
  });
});

describe("the back end's log stream in the console", () => {
  it("removes colour sequences and picks the console method by level", () => {
    const info = vi.spyOn(console, "info").mockImplementation(() => undefined);
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    writeLogStreamRecord(3, "\u001b[32mINFO\u001b[0m ready \u001b[1;31mnow\u001b[0m");
    writeLogStreamRecord(4, "careful");
    expect(info).toHaveBeenCalledWith("INFO ready now");
    expect(warn).toHaveBeenCalledWith("careful");
    expect(() => writeLogStreamRecord(9, "x")).toThrow("unknown log level 9");
    expect(stripAnsi("\u001b[2K\u001b[1Gdone")).toBe("done");
  });

  it("subscribes to log://log and reports uncaught errors and rejections", async () => {
    const { ipc } = freshWindow();
    const debug = vi.spyOn(console, "debug").mockImplementation(() => undefined);
    await installLogging();
    expect(ipc.callsOf("plugin:event|listen")[0].args).toMatchObject({ event: "log://log" });
    ipc.emit("log://log", { level: 2, message: "\u001b[34mdebug line\u001b[0m" });
    expect(debug).toHaveBeenCalledWith("debug line");

    window.dispatchEvent(new ErrorEvent("error", { message: "bad", error: new Error("bad thing"), filename: "app.js", lineno: 3, colno: 9 }));
    const rejection = new Event("unhandledrejection") as PromiseRejectionEvent;
    Object.defineProperty(rejection, "reason", { value: "lost" });
    window.dispatchEvent(rejection);
    await settle();
    expect(logMessages(ipc, 5)).toEqual(["Uncaught error: bad thing at app.js:3:9", "Unhandled rejection: lost"]);
  });
});
