import { describe, expect, it } from "vitest";
import { endpoint, endpointUrl } from "./endpoints";
import { installFakeIpc } from "../test/fakeIpc";

describe("service origins", () => {
  it("are the defaults without a shell and without replacements", () => {
    expect(endpoint("deepgramStreaming")).toBe("wss://api.deepgram.com");
    installFakeIpc(window);
    expect(endpointUrl("speaches", "/v1/audio/transcriptions")).toBe("http://localhost:8000/v1/audio/transcriptions");
  });

  it("take the shell's replacements, without trailing slashes; anything but a text is ignored", () => {
    installFakeIpc(window, {
      endpoints: { openai: "http://127.0.0.1:4100/", groq: " ", gemini: 7 as unknown as string, other: "x" },
    });
    expect(endpoint("openai")).toBe("http://127.0.0.1:4100");
    expect(endpointUrl("openai", "v1")).toBe("http://127.0.0.1:4100/v1");
    expect(endpoint("groq")).toBe("https://api.groq.com");
    expect(endpoint("gemini")).toBe("https://generativelanguage.googleapis.com");
  });
});
