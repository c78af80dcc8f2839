// The agent loop on its own: a scripted model, scripted tools, and the events it gives.
import { describe, expect, it } from "vitest";
import type { ChatEvent, ChatInput } from "../llm/chatClient";
import { AgentRunner, withReason, type AgentTool, type RunnerEvent } from "./runner";

type Turn = ChatEvent[] | Error;

/** A model that answers each call with the next scripted turn (the last one repeats). */
function scriptedModel(turns: Turn[]) {
  const inputs: ChatInput[] = [];
  return {
    inputs,
    async *streamChat(input: ChatInput): AsyncIterable<ChatEvent> {
      inputs.push(structuredClone(input));
      const turn = turns[Math.min(inputs.length - 1, turns.length - 1)];
      if (turn instanceof Error) throw turn;
      for (const chunk of turn) yield chunk;
    },
  };
}

const text = (t: string): ChatEvent => ({ type: "text-delta", text: t });
const call = (id: string, name: string, args: unknown): ChatEvent => ({
  type: "tool-call",
  id,
  name,
  arguments: typeof args === "string" ? args : JSON.stringify(args),
});
const finish: ChatEvent = { type: "finish", finishReason: "stop" };

function recordingTool(name: string, outcome: Awaited<ReturnType<AgentTool["execute"]>> = { success: true }, onRun?: () => void) {
  const runs: { params: Record<string, unknown>; reason: string }[] = [];
  const tool: AgentTool = {
    name,
    description: `${name} tool`,
    parameters: { type: "object", properties: { text: { type: "string" } }, required: ["text"] },
    async execute(c) {
      runs.push(c);
      onRun?.();
      return outcome;
    },
  };
  return { tool, runs };
}

async function collect(events: AsyncIterable<RunnerEvent>) {
  const out: RunnerEvent[] = [];
  for await (const e of events) out.push(e);
  return out;
}

describe("withReason", () => {
  it.each([
    ["required parameters", { type: "object", properties: { text: { type: "string" } }, required: ["text"] }, ["text", "reason"]],
    ["no parameters at all", { type: "object" }, ["reason"]],
    ["properties without required", { type: "object", properties: {} }, ["reason"]],
  ])("adds the reason last with %s, leaving the schema given untouched", (_name, schema, required) => {
    const before = structuredClone(schema);
    const out = withReason(schema);
    expect(out.required).toEqual(required);
    expect((out.properties as Record<string, unknown>).reason).toEqual({ type: "string", description: "Why you are calling this tool" });
    expect(schema).toEqual(before);
  });
});

describe("the loop", () => {
  it("an answer without tool calls is one iteration that finishes with its text", async () => {
    const model = scriptedModel([[text("Hel"), text("lo"), finish]]);
    const runner = new AgentRunner({ provider: model, tools: [], systemPrompt: "be brief" });
    const events = await collect(runner.run([{ role: "user", content: "hi" }]));
    expect(events.map((e) => e.type)).toEqual(["iteration-start", "text-delta", "text-delta", "finish"]);
    expect(events.at(-1)).toMatchObject({ reason: "stop", text: "Hello" });
    // No tools: the input carries neither a tool list nor a tool choice.
    expect(model.inputs[0]).toEqual({ messages: [{ role: "system", content: "be brief" }, { role: "user", content: "hi" }] });
  });

  it("gives the model each tool with the reason asked for, and the outcomes of its calls on the next iteration", async () => {
    const paste = recordingTool("paste", { success: true });
    const model = scriptedModel([[call("c1", "paste", { text: "x", reason: "asked" }), finish], [text("Done"), finish]]);
    const runner = new AgentRunner({ provider: model, tools: [paste.tool], systemPrompt: "s" });
    const events = await collect(runner.run([{ role: "user", content: "paste x" }]));
    expect(paste.runs).toEqual([{ params: { text: "x" }, reason: "asked" }]);
    expect(model.inputs[0].toolChoice).toBe("auto");
    expect(model.inputs[0].tools![0].parameters).toEqual({
      type: "object",
      properties: { text: { type: "string" }, reason: { type: "string", description: "Why you are calling this tool" } },
      required: ["text", "reason"],
    });
    expect(model.inputs[1].messages.slice(1)).toEqual([
      { role: "user", content: "paste x" },
      { role: "assistant", toolCalls: [{ id: "c1", name: "paste", arguments: '{"text":"x","reason":"asked"}' }] },
      { role: "tool", toolCallId: "c1", content: "{}" },
    ]);
    expect(events.filter((e) => e.type === "tool-call-start")).toEqual([
      { type: "tool-call-start", toolCallId: "c1", toolName: "paste", args: { text: "x", reason: "asked" } },
    ]);
    expect(events.at(-1)).toMatchObject({ type: "finish", reason: "stop", text: "Done" });
  });

  it("an abort during a call stops the calls after it and the next iteration", async () => {
    let runner!: AgentRunner;
    const first = recordingTool("paste");
    const end = recordingTool("end_conversation", { success: true }, () => runner.abort());
    const model = scriptedModel([[call("a", "paste", {}), call("b", "end_conversation", {}), call("c", "paste", {}), finish]]);
    runner = new AgentRunner({ provider: model, tools: [first.tool, end.tool], systemPrompt: "s" });
    const events = await collect(runner.run([]));
    expect(first.runs).toHaveLength(1);
    expect(end.runs).toHaveLength(1);
    expect(model.inputs).toHaveLength(1);
    expect(events.at(-1)).toMatchObject({ type: "finish", reason: "aborted", text: "" });
  });

  it.each([
    ["unparsable arguments reach the tool as nothing, with an empty reason", call("a", "paste", "{not json"), { success: true, result: "ok" }, "ok", false],
    ["an object result is given back as JSON", call("a", "paste", {}), { success: true, result: { n: 1 } }, '{"n":1}', false],
    ["a failure without a reason", call("a", "paste", {}), { success: false }, "Tool execution failed", true],
    ["a failure with its reason", call("a", "paste", {}), { success: false, failureReason: "paste failed" }, "paste failed", true],
    ["a tool the model made up", call("a", "invented", {}), { success: true }, "Unknown tool: invented", true],
  ])("%s", async (_name, chunk, outcome, result, isError) => {
    const paste = recordingTool("paste", outcome);
    const model = scriptedModel([[chunk, finish], [finish]]);
    const events = await collect(new AgentRunner({ provider: model, tools: [paste.tool], systemPrompt: "s" }).run([]));
    expect(events.find((e) => e.type === "tool-call-result")).toMatchObject({ result, isError });
    if (paste.runs.length) expect(paste.runs[0]).toEqual({ params: {}, reason: "" });
  });

  it("a stream that fails ends the run with its message", async () => {
    const model = scriptedModel([new Error("HTTP 500: upstream")]);
    const events = await collect(new AgentRunner({ provider: model, tools: [], systemPrompt: "s" }).run([]));
    expect(events.at(-1)).toMatchObject({ type: "finish", reason: "error", text: "", error: "HTTP 500: upstream" });
  });

  it.each([
    [20, 20],
    [undefined, 30],
  ])("a model that keeps calling tools stops after %s iterations (%s model calls)", async (maxIterations, calls) => {
    const paste = recordingTool("paste");
    const model = scriptedModel([[call("a", "paste", {}), finish]]);
    const events = await collect(new AgentRunner({ provider: model, tools: [paste.tool], systemPrompt: "s", maxIterations }).run([]));
    expect(model.inputs).toHaveLength(calls);
    expect(events.at(-1)).toMatchObject({ type: "finish", reason: "max-iterations", text: "" });
  });
});
