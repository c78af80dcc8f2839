// OpenRouter's picker and routing as a user meets them: the models from a fake OpenRouter, favourites
// (built-in until the key stores its own), search, and the routing panel's stored object.
import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { getState, useClientState } from "../../state/store";
import { arrangeState } from "../../state/testing";
import { fails } from "../../test/fakeIpc";
import { freshWindow, logMessages, settle } from "../../test/harness";
import type { BackendApiKey } from "../../types/wire";
import { startFakeServer, useFakeServers, type FakeServer } from "../../../tests/fakes/server";
import { loadApiKeys } from "../apiKeys/apiKeyActions";
import { loadOpenRouterModels } from "./openRouterActions";
import { OpenRouterModelPicker, OpenRouterRouting, routingSummary } from "./OpenRouterSettings";

useFakeServers();

const MODELS = [
  { id: "openai/gpt-oss-120b", name: "GPT OSS 120B" },
  { id: "openai/gpt-oss-20b", name: "GPT OSS 20B" },
  { id: "x/y", name: "Model Y" },
  { id: "anthropic/claude-haiku", name: "Claude Haiku" },
];
const PROVIDERS = [
  { slug: "parasail", name: "Parasail" },
  { slug: "coreweave", name: "CoreWeave" },
  { slug: "deepinfra", name: "DeepInfra" },
];

async function fakeOpenRouter(models: unknown[] = MODELS): Promise<FakeServer> {
  return startFakeServer({
    http: (request) => {
      if (request.url.pathname === "/api/v1/models") return { body: { data: models } };
      if (request.url.pathname === "/api/v1/providers") return { body: { data: PROVIDERS } };
      return { status: 404 };
    },
  });
}

/** A window with one OpenRouter key "r", selected for rewriting; updates answer as the back end does. */
async function openRouterWindow(server: FakeServer, config: Record<string, unknown> | null = null, answers: Record<string, unknown> = {}) {
  const key: BackendApiKey = { id: "r", name: "OpenRouter", provider: "openrouter", createdAt: 1, keySuffix: "abcd", keyFull: "sk-or-secret-abcd", openRouterConfig: config ? JSON.stringify(config) : null };
  const { ipc } = freshWindow({
    endpoints: { openrouter: server.origin },
    answers: {
      api_key_list: [key],
      api_key_update: (a: { request: Record<string, unknown> }) => ({ ...key, ...a.request }),
      ...answers,
    },
  });
  await loadApiKeys();
  arrangeState((s) => {
    s.settings.aiPostProcessing.selectedApiKeyId = "r";
  });
  return ipc;
}

const storedConfig = (ipc: ReturnType<typeof freshWindow>["ipc"]) =>
  JSON.parse((ipc.callsOf("api_key_update").at(-1)!.args as { request: { openRouterConfig: string } }).request.openRouterConfig);

function Picker() {
  const key = useClientState((s) => s.apiKeyById.r);
  return <OpenRouterModelPicker keyRecord={key} selectedModelId={key.postProcessingModel ?? "openai/gpt-oss-120b"} onSelect={() => undefined} />;
}

function Routing() {
  const key = useClientState((s) => s.apiKeyById.r);
  return <OpenRouterRouting keyRecord={key} />;
}

const headers = () => screen.getAllByText(/\(\d+\)$/).map((h) => h.textContent);

describe("the model picker", () => {
  it("loads the models once on opening, with the built-in favourites first; starring a third stores all three", async () => {
    const server = await fakeOpenRouter();
    const ipc = await openRouterWindow(server);
    render(<Picker />);
    expect(screen.getByTestId("openrouter-picker").textContent).toContain("openai/gpt-oss-120b");
    fireEvent.click(screen.getByTestId("openrouter-picker"));
    await waitFor(() => expect(screen.getAllByTestId("openrouter-model")).toHaveLength(4));
    expect(headers()).toEqual(["Favorites (2)", "All Models (2)"]);
    expect(server.requestsTo("/api/v1/models")[0].headers.authorization).toBe("Bearer sk-or-secret-abcd");

    const row = screen.getAllByTestId("openrouter-model").find((r) => r.textContent?.includes("x/y"))!;
    fireEvent.mouseEnter(row);
    await act(async () => {
      fireEvent.click(within(row).getByRole("button", { name: "Add to favorites" }));
      await settle();
    });
    expect(storedConfig(ipc).favoriteModels).toEqual(["openai/gpt-oss-120b", "openai/gpt-oss-20b", "x/y"]);
    expect(ipc.callsOf("api_key_update")).toHaveLength(1);
    expect(headers()).toEqual(["Favorites (3)", "All Models (1)"]);
    expect(server.requestsTo("/api/v1/models")).toHaveLength(1);
  });

  it("un-starring a built-in favourite of a key without its own stores the other alone", async () => {
    const ipc = await openRouterWindow(await fakeOpenRouter());
    render(<Picker />);
    fireEvent.click(screen.getByTestId("openrouter-picker"));
    const row = (await screen.findAllByTestId("openrouter-model")).find((r) => r.textContent?.includes("openai/gpt-oss-20b"))!;
    await act(async () => {
      fireEvent.click(within(row).getByRole("button", { name: "Remove from favorites" }));
      await settle();
    });
    expect(storedConfig(ipc).favoriteModels).toEqual(["openai/gpt-oss-120b"]);
  });

  it("filters by name or id, says when nothing matches, and clears the query on closing", async () => {
    await openRouterWindow(await fakeOpenRouter());
    render(<Picker />);
    fireEvent.click(screen.getByTestId("openrouter-picker"));
    await screen.findAllByTestId("openrouter-model");
    const search = screen.getByPlaceholderText("Search models...");
    fireEvent.change(search, { target: { value: "HAIKU" } });
    expect(screen.getAllByTestId("openrouter-model").map((r) => r.textContent)).toEqual(["Claude Haikuanthropic/claude-haiku"]);
    expect(headers()).toEqual(["All Models (1)"]);
    fireEvent.change(search, { target: { value: "zzz" } });
    expect(screen.getByText("No models found")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    expect(getState().settings.openRouterSearchQuery).toBe("");
  });

  it("draws only the rows in view of a long list", async () => {
    const many = Array.from({ length: 500 }, (_, i) => ({ id: `vendor/model-${i}`, name: `Model ${i}` }));
    await openRouterWindow(await fakeOpenRouter(many));
    render(<Picker />);
    fireEvent.click(screen.getByTestId("openrouter-picker"));
    const rows = await screen.findAllByTestId("openrouter-model");
    expect(rows.length).toBeGreaterThan(3);
    expect(rows.length).toBeLessThan(20);
  });

  it("loads nothing without an OpenRouter key selected for rewriting, and shows a failed load", async () => {
    const server = await startFakeServer({ http: () => ({ status: 500, body: "down" }) });
    const ipc = await openRouterWindow(server);
    arrangeState((s) => {
      s.settings.aiPostProcessing.selectedApiKeyId = null;
    });
    await loadOpenRouterModels();
    expect(server.requests).toHaveLength(0);
    expect(getState().settings.openRouterModelsStatus).toBe("idle");
    arrangeState((s) => {
      s.settings.aiPostProcessing.selectedApiKeyId = "r";
    });
    render(<Picker />);
    fireEvent.click(screen.getByTestId("openrouter-picker"));
    await screen.findByText("Failed to load models");
    expect(logMessages(ipc).some((m) => m.startsWith("Failed to load OpenRouter models: Failed to fetch OpenRouter models: 500"))).toBe(true);
  });
});

describe("advanced routing", () => {
  it("shows an order of three collapsed as the first two names and +1, and stores each change whole", async () => {
    const server = await fakeOpenRouter();
    const config = { enableStreaming: true, providerRouting: { order: ["parasail", "coreweave", "deepinfra"], sort: "price" } };
    const ipc = await openRouterWindow(server, config);
    render(<Routing />);
    // Before the providers are loaded the slugs stand for their names.
    expect(screen.getByTestId("routing-summary").textContent).toBe("(parasail, coreweave +1)");
    fireEvent.click(screen.getByText("Advanced Routing"));
    await waitFor(() => expect(screen.getAllByTestId("routing-provider")[0].textContent).toContain("Parasail"));

    fireEvent.mouseDown(screen.getByRole("combobox", { name: "Sort by" }));
    await act(async () => {
      fireEvent.click(await screen.findByRole("option", { name: "Unset (OpenRouter decides)" }));
      await settle();
    });
    expect(storedConfig(ipc)).toEqual({ enableStreaming: true, providerRouting: { order: ["parasail", "coreweave", "deepinfra"] } });

    await act(async () => {
      fireEvent.click(within(screen.getAllByTestId("routing-provider")[0]).getByRole("button", { name: "Move down" }));
      await settle();
    });
    expect(storedConfig(ipc).providerRouting.order).toEqual(["coreweave", "parasail", "deepinfra"]);
    fireEvent.click(screen.getByText("Advanced Routing"));
    expect(screen.getByTestId("routing-summary").textContent).toBe("(CoreWeave, Parasail +1)");
  });

  it("removing the only provider drops the order; a failed store leaves the routing as it was", async () => {
    const ipc = await openRouterWindow(await fakeOpenRouter(), { providerRouting: { order: ["parasail"] } });
    render(<Routing />);
    fireEvent.click(screen.getByText("Advanced Routing"));
    await waitFor(() => expect(screen.getByRole("combobox", { name: "Add provider" })).toBeTruthy());
    ipc.answers.api_key_update = fails("disk I/O error");
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Remove provider" }));
      await settle();
    });
    expect(getState().snackbarMessage).toBe("disk I/O error");
    expect(getState().apiKeyById.r.openRouterConfig).toEqual({ providerRouting: { order: ["parasail"] } });
    expect(screen.getAllByTestId("routing-provider")).toHaveLength(1);

    ipc.answers.api_key_update = (a: { request: Record<string, unknown> }) => ({ id: "r", name: "OpenRouter", provider: "openrouter", createdAt: 1, ...a.request });
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Remove provider" }));
      await settle();
    });
    expect(storedConfig(ipc)).toEqual({ providerRouting: {} });
  });

  it.each([
    [[], "()"],
    [["A"], "(A)"],
    [["A", "B"], "(A, B)"],
    [["A", "B", "C", "D"], "(A, B +2)"],
  ])("the collapsed summary of %j is %s", (names, text) => {
    expect(routingSummary(names)).toBe(text);
  });
});
