// The key actions keep the store in step with the back end's answers, and load only once.
import { describe, expect, it } from "vitest";
import { getState } from "../../state/store";
import { fails } from "../../test/fakeIpc";
import { freshWindow } from "../../test/harness";
import { createApiKey, loadApiKeys, updateApiKey } from "./apiKeyActions";

const key = (id: string, createdAt: number) => ({ id, name: id, provider: "groq", createdAt, keySuffix: "1234" });

describe("API-key actions", () => {
  it("loads once for callers at the same time and after a success; a failure can be retried", async () => {
    const { ipc } = freshWindow({ answers: { api_key_list: fails("no such table: api_keys") } });
    await loadApiKeys();
    expect(getState().settings.apiKeysStatus).toBe("error");
    expect(getState().snackbarMessage).toBe("Failed to load API keys. Please try again.");
    ipc.answers.api_key_list = [key("old", 1), key("new", 2)];
    await Promise.all([loadApiKeys(), loadApiKeys()]);
    await loadApiKeys();
    expect(ipc.callsOf("api_key_list")).toHaveLength(2);
    expect(getState().settings.apiKeys.map((k) => k.id)).toEqual(["new", "old"]);
    expect(Object.keys(getState().apiKeyById).sort()).toEqual(["new", "old"]);
  });

  it("create puts the answer in order; update replaces it; failures show their message and pass on", async () => {
    const { ipc } = freshWindow({
      answers: { api_key_list: [key("a", 5), key("b", 1)], api_key_create: key("c", 3), api_key_update: { ...key("c", 3), name: "renamed" } },
    });
    await loadApiKeys();
    await createApiKey({ id: "c", name: "c", provider: "groq", key: "k" });
    expect(getState().settings.apiKeys.map((k) => k.id)).toEqual(["a", "c", "b"]);
    await updateApiKey({ id: "c", name: "renamed" });
    expect(ipc.callsOf("api_key_update")[0].args).toEqual({ request: { id: "c", name: "renamed" } });
    expect(getState().settings.apiKeys[1].name).toBe("renamed");
    expect(getState().apiKeyById.c.name).toBe("renamed");

    ipc.answers.api_key_update = fails("API key not found after update");
    await expect(updateApiKey({ id: "zz", name: "x" })).rejects.toBe("API key not found after update");
    expect(getState().snackbarMessage).toBe("API key not found after update");
    ipc.answers.api_key_create = fails("");
    await expect(createApiKey({ id: "d", name: "d", provider: "groq", key: "k" })).rejects.toBe("");
    expect(getState().snackbarMessage).toBe("Failed to save API key.");
    expect(getState().settings.apiKeys).toHaveLength(3);
  });
});
