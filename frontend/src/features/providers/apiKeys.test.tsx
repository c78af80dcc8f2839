// The key list as a user meets it: which keys it shows, the add and edit forms, each provider's test, the
// deletion that moves the settings off the deleted key, the model choosers over fake servers, and a key
// value that never reaches the page, the log, a snackbar or an overlay.
import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { arrangeState } from "../../state/testing";
import { getState, subscribeState, useClientState } from "../../state/store";
import { deferred, fails } from "../../test/fakeIpc";
import { freshWindow, logMessages, settle } from "../../test/harness";
import type { ApiKey } from "../../types/records";
import type { BackendApiKey } from "../../types/wire";
import { completion, openAiError, startChatServer } from "../../../tests/fakes/chat";
import { startFakeServer, useFakeServers } from "../../../tests/fakes/server";
import { loadApiKeys } from "../apiKeys/apiKeyActions";
import { startOverlaySync } from "../overlays/overlaySync";
import { defaultPreferences } from "../user/userActions";
import { SettingsDialogs } from "../settings/SettingsDialogs";
import { ApiKeyList } from "./ApiKeyList";
import { deleteApiKey } from "./deleteApiKey";
import { runApiKeyTest } from "./keyTest";
import { KeyModelChoice } from "./ModelChoice";
import { visibleKeys, type KeyContext } from "./providerRules";

useFakeServers();
afterEach(() => vi.useRealTimers());

const SECRET = "gsk_live_SECRET_9f8e7d6c5b4a";

const stored = (id: string, fields: Partial<BackendApiKey> & { provider: string }): BackendApiKey => ({
  id,
  name: `${id} key`,
  createdAt: 1000,
  keySuffix: "5b4a",
  keyFull: SECRET,
  ...fields,
});

/** The back end's update: the fields sent, except those sent as null, which keep their stored value. */
const updated = (base: BackendApiKey) => (a: { request: Record<string, unknown> }) => ({
  ...base,
  ...Object.fromEntries(Object.entries(a.request).filter(([, v]) => v !== null)),
});

const PREFS_ANSWERS = { user_preferences_get: null, user_preferences_set: { __echo: "preferences" } };

function windowWith(keys: BackendApiKey[], answers: Record<string, unknown> = {}, options: { passHttp?: boolean; endpoints?: Record<string, string> } = {}) {
  return freshWindow({ answers: { api_key_list: keys, ...PREFS_ANSWERS, ...answers }, ...options });
}

const snackbar = () => ({ message: getState().snackbarMessage, mode: getState().snackbarMode });

function List({ context = "transcription" as KeyContext, onChange = vi.fn() }: { context?: KeyContext; onChange?: (id: string) => unknown }) {
  const selected = getState().settings.aiTranscription.selectedApiKeyId;
  return <ApiKeyList context={context} selectedApiKeyId={selected} onChange={onChange} />;
}

describe("which keys a list shows", () => {
  it.each([
    ["groq", {}, true, true],
    ["openrouter", {}, false, true],
    ["ollama", {}, false, true],
    ["claude-oauth", {}, false, true],
    ["deepgram", {}, true, false],
    ["speaches", {}, true, false],
    ["azure", { azureRegion: "eastus" }, true, false],
    ["azure", { baseUrl: "https://r.openai.azure.com" }, false, true],
  ] as const)("%s %j: speech to text %s, rewriting %s", (provider, fields, transcription, rewriting) => {
    const key = { id: "k", provider, azureRegion: null, baseUrl: null, ...fields } as never;
    expect(visibleKeys([key], "transcription").length === 1).toBe(transcription);
    expect(visibleKeys([key], "post-processing").length === 1).toBe(rewriting);
  });

  it("shows the cards masked, selects the first visible key, and offers the empty state and retry", async () => {
    const { ipc } = windowWith([stored("a", { provider: "openrouter" }), stored("b", { provider: "groq", createdAt: 500 })], { fetch_groq_models: [] });
    await loadApiKeys();
    const onChange = vi.fn();
    const view = render(<List onChange={onChange} />);
    const cards = screen.getAllByTestId("api-key-card");
    expect(cards).toHaveLength(1);
    expect(cards[0].textContent).toContain("GROQ");
    expect(cards[0].textContent).toContain("Ends with 5b4a");
    expect(onChange).toHaveBeenCalledWith("b");
    expect(document.body.innerHTML).not.toContain(SECRET);
    view.unmount();

    ipc.answers.api_key_list = fails("database is locked");
    arrangeState((s) => {
      s.settings.apiKeysStatus = "idle";
      s.settings.apiKeys = [];
    });
    render(<List />);
    await waitFor(() => expect(screen.getByText("Failed to load API keys")).toBeTruthy());
    ipc.answers.api_key_list = [];
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Retry" }));
      await settle();
    });
    expect(screen.getByText("No API keys yet")).toBeTruthy();
    expect(screen.getByText("Connect a transcription provider like Groq with your API key.")).toBeTruthy();
  });
});

describe("the add form", () => {
  const open = async () => {
    fireEvent.click(screen.getByRole("button", { name: "Add API key" }));
  };
  const choose = async (label: string) => {
    fireEvent.mouseDown(screen.getByRole("combobox", { name: "Provider" }));
    fireEvent.click(await screen.findByRole("option", { name: label }));
  };
  const type = (label: string, value: string) => fireEvent.change(screen.getByLabelText(label), { target: { value } });

  it("stores the default address for an Ollama key saved without one, selects the new key and closes", async () => {
    const { ipc } = windowWith([], { api_key_create: (a: { apiKey: BackendApiKey }) => ({ ...a.apiKey, createdAt: 5, keySuffix: null, keyFull: "" }) });
    await loadApiKeys();
    const onChange = vi.fn();
    render(<List context="post-processing" onChange={onChange} />);
    await open();
    await choose("Ollama");
    type("Key name", "Home server");
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Save" }));
      await settle();
    });
    const sent = (ipc.callsOf("api_key_create")[0].args as { apiKey: Record<string, unknown> }).apiKey;
    expect(sent).toMatchObject({ name: "Home server", provider: "ollama", key: "", baseUrl: "http://127.0.0.1:11434", azureRegion: null, includeV1Path: null });
    expect(sent.id).toMatch(/^\d+-[0-9a-z]{8}$/);
    expect(onChange).toHaveBeenCalledWith(sent.id);
    expect(screen.queryByTestId("api-key-add-form")).toBeNull();
  });

  it("saves a Claude subscription key with the fixed value, and a speech-to-text model after an OpenAI-compatible key", async () => {
    const { ipc } = windowWith([], {
      api_key_create: (a: { apiKey: BackendApiKey }) => ({ ...a.apiKey, createdAt: 5 }),
      api_key_update: (a: { request: Record<string, unknown> }) => ({ id: a.request.id, name: "x", provider: "openai-compatible", createdAt: 5, ...a.request }),
    });
    await loadApiKeys();
    const view = render(<List context="post-processing" />);
    await open();
    await choose("Claude (Subscription)");
    expect(screen.getByText(/Uses your Claude Code subscription/)).toBeTruthy();
    type("Key name", "Claude");
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Save" }));
      await settle();
    });
    expect(ipc.callsOf("api_key_create")[0].args).toMatchObject({ apiKey: { provider: "claude-oauth", key: "__claude_oauth__" } });
    view.unmount();

    render(<List context="transcription" />);
    fireEvent.click(screen.getByRole("button", { name: /Add (API|another) key/ }));
    await choose("OpenAI Compatible");
    type("Key name", "Local whisper");
    type("Model", "whisper-large");
    // Enter in a field saves too.
    await act(async () => {
      fireEvent.submit(screen.getByTestId("api-key-add-form"));
      await settle();
    });
    expect(ipc.callsOf("api_key_create")[1].args).toMatchObject({ apiKey: { provider: "openai-compatible", baseUrl: "http://127.0.0.1:11434", includeV1Path: true } });
    expect(ipc.callsOf("api_key_update")[0].args).toMatchObject({ request: { transcriptionModel: "whisper-large" } });
  });

  it("keeps the form open with its values when the create fails, and saves only once the fields are filled", async () => {
    const { ipc } = windowWith([], { api_key_create: fails("UNIQUE constraint failed: api_keys.id") });
    await loadApiKeys();
    render(<List />);
    await open();
    const save = screen.getByRole("button", { name: "Save" }) as HTMLButtonElement;
    type("Key name", "Groq");
    expect(save.disabled).toBe(true);
    type("API key", SECRET);
    expect(save.disabled).toBe(false);
    await act(async () => {
      fireEvent.click(save);
      await settle();
    });
    expect(snackbar()).toEqual({ message: "UNIQUE constraint failed: api_keys.id", mode: "error" });
    expect((screen.getByLabelText("Key name") as HTMLInputElement).value).toBe("Groq");
    expect((screen.getByLabelText("API key") as HTMLInputElement).value).toBe(SECRET);
    expect(getState().settings.apiKeys).toHaveLength(0);
    expect(logMessages(ipc)).toContain("Failed to save API key UNIQUE constraint failed: api_keys.id");
    expect(logMessages(ipc).join("\n")).not.toContain(SECRET);
  });
});

describe("the edit form", () => {
  it("prefills the fields, keeps the stored key when the key field is empty, and tests the stored key with the unsaved address", async () => {
    const ollama = await startFakeServer({ http: () => ({ status: 200, body: "Ollama is running" }) });
    const { ipc } = windowWith(
      [stored("o", { provider: "ollama", baseUrl: "http://127.0.0.1:1", keyFull: "" })],
      { api_key_update: updated(stored("o", { provider: "ollama" })) },
      { passHttp: true },
    );
    await loadApiKeys();
    render(<List context="post-processing" />);
    fireEvent.click(screen.getByRole("button", { name: "Edit key" }));
    const form = screen.getByTestId("api-key-edit-form");
    expect(form.textContent).toContain("Provider: OLLAMA");
    expect((within(form).getByLabelText("Base URL") as HTMLInputElement).value).toBe("http://127.0.0.1:1");
    expect((within(form).getByLabelText("API key (optional)") as HTMLInputElement).placeholder).toBe("Leave blank to keep current key");
    fireEvent.change(within(form).getByLabelText("Base URL"), { target: { value: ollama.origin } });
    await act(async () => {
      fireEvent.click(within(form).getByRole("button", { name: "Test" }));
      await waitFor(() => expect(snackbar().message).toBe("Integration successful"));
    });
    expect(ollama.requests[0].path).toBe("/");
    await act(async () => {
      fireEvent.click(within(form).getByRole("button", { name: "Save" }));
      await settle();
    });
    const sent = (ipc.callsOf("api_key_update")[0].args as { request: Record<string, unknown> }).request;
    expect(sent).toEqual({ id: "o", name: "o key", baseUrl: ollama.origin, azureRegion: null, includeV1Path: null });
    expect(screen.queryByTestId("api-key-edit-form")).toBeNull();
  });
});

describe("key tests", () => {
  it("tests the Claude subscription through the back end and reads its first content block", async () => {
    const { ipc } = windowWith([], { claude_oauth_request: JSON.stringify({ content: [{ type: "text", text: "Hello." }] }) });
    await runApiKeyTest({ provider: "claude-oauth", keyFull: "__claude_oauth__", baseUrl: null, azureRegion: null }, "post-processing");
    expect(ipc.callsOf("claude_oauth_request")[0].args).toEqual({
      args: { model: "claude-haiku-4-5-20251001", maxTokens: 32, system: null, messages: [{ role: "user", content: 'Reply with the single word "Hello."' }] },
    });
    expect(snackbar()).toEqual({ message: "Integration successful", mode: "success" });
  });

  it.each([
    ["groq", { keyFull: null }, "post-processing", "The stored API key value is unavailable."],
    ["deepgram", { keyFull: "" }, "transcription", "The stored API key value is unavailable."],
    ["azure", {}, "post-processing", "Azure OpenAI endpoint is required."],
    ["azure", {}, "transcription", "Azure region is required."],
    ["mystery", {}, "transcription", "Testing is not available for this provider."],
  ] as const)("%s %j in %s fails with its reason", async (provider, fields, context, message) => {
    windowWith([]);
    await runApiKeyTest({ provider, keyFull: SECRET, baseUrl: null, azureRegion: null, ...fields }, context);
    expect(snackbar()).toEqual({ message, mode: "error" });
  });

  it("tells a false answer, and shows and logs a provider's failure without the key it echoed", async () => {
    const server = await startChatServer([completion("Nope."), openAiError(401, `Incorrect API key provided: ${SECRET}.`)]);
    const { ipc } = windowWith([], {}, { endpoints: { openai: server.origin } });
    const key = { provider: "openai", keyFull: SECRET, baseUrl: null, azureRegion: null };
    await runApiKeyTest(key, "post-processing");
    expect(snackbar()).toEqual({ message: "Integration failed. Provide a valid API key.", mode: "error" });
    await runApiKeyTest(key, "post-processing");
    expect(snackbar().message).toContain("Incorrect API key provided: [redacted]");
    expect(snackbar().message).not.toContain(SECRET);
    expect(logMessages(ipc).join("\n")).not.toContain(SECRET);
  });

  it("marks the card under test and disables its buttons until the test ends", async () => {
    const answer = deferred<string>();
    windowWith([stored("c", { provider: "claude-oauth", keyFull: "__claude_oauth__" })], { claude_oauth_request: () => answer.promise });
    await loadApiKeys();
    render(<List context="post-processing" />);
    fireEvent.click(screen.getByRole("button", { name: "Test" }));
    const testing = await screen.findByRole("button", { name: "Testing..." });
    expect((testing as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole("button", { name: "Delete key" }) as HTMLButtonElement).disabled).toBe(true);
    await act(async () => {
      answer.resolve(JSON.stringify({ content: [{ type: "text", text: "hello" }] }));
      await settle();
    });
    expect(screen.getByRole("button", { name: "Test" })).toBeTruthy();
  });
});

describe("deleting a key", () => {
  const keys = [stored("t", { provider: "groq" }), stored("p", { provider: "openai", createdAt: 900 })];
  const arrangeChoices = (transcription: string | null, rewriting: string | null, agent: string | null) => {
    const prefs = { ...defaultPreferences(), transcriptionMode: "api", transcriptionApiKeyId: transcription, postProcessingMode: "api" as const };
    arrangeState((s) => {
      s.userPrefs = { ...prefs, postProcessingApiKeyId: rewriting, agentMode: "api", agentModeApiKeyId: agent };
      s.settings.aiTranscription.mode = "api";
      s.settings.aiTranscription.selectedApiKeyId = transcription;
      s.settings.aiPostProcessing.mode = "api";
      s.settings.aiPostProcessing.selectedApiKeyId = rewriting;
      s.settings.agentMode.selectedApiKeyId = agent;
    });
  };

  it.each([
    ["the speech-to-text key", "t", { transcriptionMode: "local", transcriptionApiKeyId: null, postProcessingMode: "api", postProcessingApiKeyId: "p" }],
    ["the rewriting key", "p", { transcriptionMode: "api", transcriptionApiKeyId: "t", postProcessingMode: "none", postProcessingApiKeyId: null }],
  ])("moves the choice off %s in the same step and stores the preferences; the assistant's key stays", async (_case, id, prefs) => {
    const { ipc } = windowWith(keys, { api_key_delete: null });
    await loadApiKeys();
    arrangeChoices("t", "p", id);
    // No state may name a key the store no longer has.
    const seen: string[] = [];
    const stop = subscribeState((s) => {
      const { aiTranscription, aiPostProcessing } = s.settings;
      for (const chosen of [aiTranscription.selectedApiKeyId, aiPostProcessing.selectedApiKeyId]) if (chosen && !s.apiKeyById[chosen]) seen.push(chosen);
    });
    await deleteApiKey(id);
    stop();
    expect(seen).toEqual([]);
    expect(ipc.callsOf("api_key_delete")[0].args).toEqual({ id });
    expect(ipc.callsOf("user_preferences_set")[0].args).toMatchObject({ preferences: prefs });
    expect(getState().settings.apiKeys.map((k) => k.id)).toEqual(["t", "p"].filter((k) => k !== id));
    expect(getState().settings.agentMode.selectedApiKeyId).toBe(id);
  });

  it("a failed delete keeps the key, the choices and the stored preferences, and shows the failure", async () => {
    const { ipc } = windowWith(keys, { api_key_delete: fails("database is locked") });
    await loadApiKeys();
    arrangeChoices("t", "p", null);
    await expect(deleteApiKey("t")).rejects.toBe("database is locked");
    expect(getState().apiKeyById.t).toBeTruthy();
    expect(getState().settings.aiTranscription).toMatchObject({ mode: "api", selectedApiKeyId: "t" });
    expect(ipc.callsOf("user_preferences_set")).toHaveLength(0);
    expect(snackbar()).toEqual({ message: "database is locked", mode: "error" });
  });

  it("confirms in a dialog that stays open on failure and tells the deletion once it is done", async () => {
    const { ipc } = windowWith([stored("t", { provider: "groq", name: "Work" })], { api_key_delete: fails(""), fetch_groq_models: [] });
    await loadApiKeys();
    arrangeChoices("t", null, null);
    render(<List />);
    fireEvent.click(screen.getByRole("button", { name: "Delete key" }));
    const dialog = screen.getByTestId("delete-api-key-dialog");
    expect(dialog.textContent).toContain("Are you sure you want to delete the API key Work?");
    expect(within(dialog).getByText("Work").tagName).toBe("B");
    await act(async () => {
      fireEvent.click(within(dialog).getByRole("button", { name: "Delete" }));
      await settle();
    });
    expect(snackbar()).toEqual({ message: "Failed to delete API key.", mode: "error" });
    expect(screen.getByTestId("delete-api-key-dialog")).toBeTruthy();
    expect(screen.getAllByTestId("api-key-card")).toHaveLength(1);

    ipc.answers.api_key_delete = null;
    await act(async () => {
      fireEvent.click(within(screen.getByTestId("delete-api-key-dialog")).getByRole("button", { name: "Delete" }));
      await settle();
    });
    expect(snackbar()).toEqual({ message: "API key deleted", mode: "success" });
    await waitFor(() => expect(screen.queryByTestId("delete-api-key-dialog")).toBeNull());
    expect(screen.getByText("No API keys yet")).toBeTruthy();
    expect(ipc.callsOf("user_preferences_set")[0].args).toMatchObject({ preferences: { transcriptionMode: "local", transcriptionApiKeyId: null } });
  });
});

describe("model choice", () => {
  const keyOf = async (fields: Partial<BackendApiKey> & { provider: string }, answers: Record<string, unknown> = {}, passHttp = false) => {
    const ipc = windowWith([stored("m", fields)], { api_key_update: updated(stored("m", fields)), ...answers }, { passHttp }).ipc;
    await loadApiKeys();
    return { ipc, key: () => getState().apiKeyById.m };
  };
  /** The choice as the list shows it: of the key as the store has it now. */
  const Choice = ({ context, fields = {} }: { context: KeyContext; fields?: Partial<ApiKey> }) => {
    const key = useClientState((st) => st.apiKeyById.m);
    return <KeyModelChoice keyRecord={{ ...key, ...fields }} context={context} />;
  };
  const openSuggestions = async () => {
    const input = screen.getByRole("combobox");
    fireEvent.mouseDown(input);
    fireEvent.keyDown(input, { key: "ArrowDown" });
    return (await screen.findAllByRole("option")).map((o) => o.textContent);
  };

  it("lists an Ollama server's models from /api/tags, trimmed, with the default address for a key without one", async () => {
    const ollama = await startFakeServer({
      http: (request) => (request.url.pathname === "/api/tags" ? { body: { models: [{ name: " llama3 " }, { name: "  " }] } } : { body: "Ollama is running" }),
    });
    const { key } = await keyOf({ provider: "ollama", baseUrl: `${ollama.origin}/`, keyFull: "" }, {}, true);
    render(<KeyModelChoice keyRecord={key()} context="post-processing" />);
    expect(screen.getByText("Checking Ollama connection...")).toBeTruthy();
    await waitFor(() => expect(screen.getByRole("combobox")).toBeTruthy());
    expect(await openSuggestions()).toEqual(["llama3"]);
    expect(ollama.requests.map((r) => r.path)).toEqual(["/", "/api/tags"]);
    expect(ollama.requests[0].headers.authorization).toBeUndefined();
  });

  it("says when Ollama cannot be reached, and asks again every 3 seconds while shown", async () => {
    let up = false;
    const ollama = await startFakeServer({ http: (r) => (!up ? { status: 503 } : r.url.pathname === "/api/tags" ? { body: { models: [{ name: "qwen" }] } } : { body: "ok" }) });
    const { key } = await keyOf({ provider: "ollama", baseUrl: ollama.origin, keyFull: SECRET }, {}, true);
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
    const view = render(<KeyModelChoice keyRecord={key()} context="post-processing" />);
    await waitFor(() => expect(screen.getByText("Unable to connect to Ollama at the specified URL.")).toBeTruthy());
    expect(ollama.requests[0].headers.authorization).toBe(`Bearer ${SECRET}`);
    up = true;
    await act(async () => {
      vi.advanceTimersByTime(3000);
    });
    await waitFor(() => expect(screen.getByRole("combobox")).toBeTruthy());
    view.unmount();
    const asked = ollama.requests.length;
    await act(async () => {
      vi.advanceTimersByTime(9000);
    });
    expect(ollama.requests.length).toBe(asked);
  });

  it("asks for a model name by hand when an OpenAI-compatible server lists none, and stores it as the rewriting model", async () => {
    const server = await startFakeServer({ http: () => ({ status: 404, body: { error: "no" } }) });
    const { ipc, key } = await keyOf({ provider: "openai-compatible", baseUrl: `${server.origin}/v1/`, keyFull: "" }, {}, true);
    render(<KeyModelChoice keyRecord={key()} context="post-processing" />);
    const field = await screen.findByLabelText("Model name");
    expect(screen.getByText("The server doesn't support model listing. Please enter the model name manually.")).toBeTruthy();
    expect(server.requests[0].path).toBe("/v1/models");
    await act(async () => {
      fireEvent.change(field, { target: { value: "qwen2.5" } });
      await settle();
    });
    expect(ipc.callsOf("api_key_update").at(-1)!.args).toEqual({ request: { id: "m", postProcessingModel: "qwen2.5" } });
  });

  it("Groq: the back end's list sorted, nothing without a key value, and a failure logged without the key", async () => {
    const { ipc, key } = await keyOf({ provider: "groq" }, { fetch_groq_models: [" whisper-large-v3 ", "", "distil-whisper"] });
    const view = render(<Choice context="transcription" />);
    expect(screen.getByText("Loading models...")).toBeTruthy();
    await waitFor(() => expect(screen.getByRole("combobox")).toBeTruthy());
    expect((screen.getByRole("combobox") as HTMLInputElement).value).toBe("whisper-large-v3-turbo");
    await act(async () => {
      fireEvent.change(screen.getByRole("combobox"), { target: { value: "whisper" } });
      await settle();
    });
    expect(ipc.callsOf("api_key_update")[0].args).toEqual({ request: { id: "m", transcriptionModel: "whisper" } });
    expect((await screen.findAllByRole("option")).map((o) => o.textContent)).toEqual(["distil-whisper", "whisper-large-v3"]);
    expect(ipc.callsOf("fetch_groq_models")[0].args).toEqual({ apiKey: SECRET });
    view.unmount();

    render(<Choice context="transcription" fields={{ keyFull: null }} />);
    expect(screen.getByText("Add an API key to see available models")).toBeTruthy();

    ipc.answers.fetch_groq_models = fails(`HTTP 401 Unauthorized for ${SECRET}`);
    render(<KeyModelChoice keyRecord={{ ...key(), keyFull: `${SECRET}` }} context="post-processing" />);
    await waitFor(() => expect(screen.getByText("Unable to fetch models from Groq.")).toBeTruthy());
    expect(logMessages(ipc).some((m) => m.startsWith("Failed to fetch Groq models"))).toBe(true);
    expect(logMessages(ipc).join("\n")).not.toContain(SECRET);
  });

  it("a cleared model field stores nothing new and shows the stored model again", async () => {
    const { ipc } = await keyOf({ provider: "speaches", transcriptionModel: "Systran/faster-whisper-small", keyFull: "" });
    render(<Choice context="transcription" />);
    const field = screen.getByLabelText("Model") as HTMLInputElement;
    await act(async () => {
      fireEvent.change(field, { target: { value: "" } });
      await settle();
    });
    expect(ipc.callsOf("api_key_update")[0].args).toEqual({ request: { id: "m", transcriptionModel: null } });
    expect((screen.getByLabelText("Model") as HTMLInputElement).value).toBe("Systran/faster-whisper-small");
  });
});

describe("a key value stays out of the overlays", () => {
  it("no slice mirrored to the overlays carries a key value", async () => {
    const { ipc } = windowWith([stored("a", { provider: "groq" })], { "plugin:event|emit_to": null });
    const stop = startOverlaySync();
    await loadApiKeys();
    await settle();
    stop();
    const sent = ipc.callsOf("plugin:event|emit_to").map((c) => JSON.stringify(c.args));
    expect(sent.length).toBeGreaterThan(0);
    expect(sent.join("\n")).not.toContain(SECRET);
  });
});

describe("the assistant's key list", () => {
  it("lists the rewriting keys in the assistant-mode dialog and stores the one chosen as the assistant's key", async () => {
    const { ipc } = windowWith([stored("a", { provider: "deepgram" }), stored("b", { provider: "deepseek", createdAt: 900 })]);
    await loadApiKeys();
    arrangeState((s) => {
      s.userPrefs = { ...defaultPreferences(), agentMode: "api" };
      s.settings.agentMode.mode = "api";
      s.settings.agentModeDialogOpen = true;
    });
    render(<SettingsDialogs />);
    const dialog = await screen.findByTestId("assistant-mode-dialog");
    expect(within(dialog).getAllByTestId("api-key-card").map((c) => c.textContent?.includes("DEEPSEEK"))).toEqual([true]);
    await waitFor(() => expect(ipc.callsOf("user_preferences_set").at(-1)?.args).toMatchObject({ preferences: { agentModeApiKeyId: "b" } }));
  });
});
