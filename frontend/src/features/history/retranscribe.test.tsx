// Retranscription of a stored take from its row, through fake speech-to-text and language-model services.
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { MemoryRouter } from "react-router";
import { LocaleProvider } from "../../i18n/Message";
import { localeConfig } from "../../i18n/locale";
import { getState } from "../../state/store";
import { arrangeState } from "../../state/testing";
import { fails, FRESH_INSTALL } from "../../test/fakeIpc";
import { freshWindow, logMessages, settle } from "../../test/harness";
import { completion, startChatServer } from "../../../tests/fakes/chat";
import { startFakeServer, useFakeServers, waitUntil } from "../../../tests/fakes/server";
import { setUpDictation } from "../llm/testState";
import { apiKey, useNodeNetworkParts } from "../stt/testSupport";
import { HistoryDialogs } from "./HistoryDialogs";
import { HistoryPage } from "./HistoryPage";

useFakeServers();
useNodeNetworkParts();

const OLD = {
  id: "take",
  transcript: "old text",
  timestamp: new Date(2025, 2, 5, 16, 7).getTime(),
  rawTranscript: "old raw",
  transcriptionDurationMs: 987654,
  postprocessDurationMs: 876543,
  modelSize: "large",
  audio: { filePath: "/data/transcription-audio/take.wav", durationMs: 3700 },
};

async function openWithTake(options: { speech: string; rewrite: string; answers?: Record<string, unknown> }) {
  const speaches = await startFakeServer({ http: () => ({ body: { text: options.speech } }) });
  const chat = await startChatServer([completion(JSON.stringify({ processedTranscription: options.rewrite }))], /\/v1\/chat\/completions$/);
  const { ipc } = freshWindow({
    passHttp: true,
    endpoints: { openai: chat.origin },
    answers: {
      ...FRESH_INSTALL,
      transcription_list: [OLD],
      transcription_count: 1,
      transcription_audio_load: { samples: Array.from({ length: 1600 }, (_, i) => Math.sin(i / 8) / 4), sampleRate: 16000 },
      transcription_update: { __echo: "transcription" },
      ...(options.answers ?? {}),
    },
  });
  // Post-processing through the OpenAI key, speech to text through a self-hosted server.
  setUpDictation();
  arrangeState((s) => {
    s.apiKeyById["stt-key"] = apiKey({ id: "stt-key", provider: "speaches", keyFull: "", baseUrl: speaches.origin });
    s.settings.aiTranscription.mode = "api";
    s.settings.aiTranscription.selectedApiKeyId = "stt-key";
    // A replacement whose result holds its own source: applied twice, "Qorda Pro" would become "Qorda Pro Pro".
    s.termById.t1 = { id: "t1", createdAt: new Date(0).toISOString(), sourceValue: "qorda", destinationValue: "Qorda Pro", isReplacement: true };
    s.dictionary.termIds = ["t1"];
  });
  render(
    <LocaleProvider config={localeConfig({ languages: ["en-US"] })}>
      <MemoryRouter>
        <HistoryPage />
        <HistoryDialogs />
      </MemoryRouter>
    </LocaleProvider>,
  );
  await act(() => settle(10));
  return { ipc, speaches, chat };
}

async function retranscribeFromTheRow() {
  await act(async () => {
    fireEvent.click(screen.getByRole("button", { name: "Retranscribe audio" }));
    await settle(10);
  });
  const dialog = within(screen.getByTestId("retranscribe-dialog"));
  await act(async () => {
    fireEvent.click(dialog.getByRole("button", { name: "Transcribe" }));
    await settle();
  });
}

describe("retranscribing a stored take", { timeout: 30_000 }, () => {
  it("stores the new texts, this run's durations and metadata, with the replacement applied once", async () => {
    const { ipc, speaches, chat } = await openWithTake({ speech: "open qorda now", rewrite: "Open Qorda Pro now." });
    await retranscribeFromTheRow();
    expect(getState().transcriptions.retranscribingIds).toEqual(["take"]);
    // The row's player and its retranscribe button wait for the run.
    expect((screen.getByRole("button", { name: "Retranscribe audio", hidden: true }) as HTMLButtonElement).disabled).toBe(true);
    await waitUntil(() => getState().transcriptions.retranscribingIds.length === 0, "the retranscription");

    expect(ipc.callsOf("transcription_audio_load").map((c) => c.args)).toEqual([{ id: "take" }]);
    expect(speaches.requests).toHaveLength(1);
    // The model saw the text with the term replaced once.
    const prompt = JSON.stringify(chat.bodies()[0]);
    expect(prompt).toContain("open Qorda Pro now");
    expect(prompt).not.toContain("Qorda Pro Pro");

    const sent = ipc.callsOf("transcription_update").map((c) => (c.args as { transcription: Record<string, unknown> }).transcription);
    expect(sent).toHaveLength(1);
    expect(sent[0]).toMatchObject({
      id: "take",
      timestamp: OLD.timestamp,
      audio: OLD.audio,
      transcript: "Open Qorda Pro now.",
      sanitizedTranscript: "open Qorda Pro now",
      rawTranscript: "open qorda now",
      transcriptionMode: "api",
      inferenceDevice: "API • Speaches",
      postProcessMode: "api",
      postProcessApiKeyId: "key-1",
      transcriptionApiKeyId: "stt-key",
      warnings: null,
    });
    // The durations are this run's, not the stored ones.
    expect(typeof sent[0].transcriptionDurationMs).toBe("number");
    expect(typeof sent[0].postprocessDurationMs).toBe("number");
    expect(sent[0].transcriptionDurationMs).not.toBe(OLD.transcriptionDurationMs);
    expect(sent[0].postprocessDurationMs).not.toBe(OLD.postprocessDurationMs);

    expect(screen.getByTestId("history-text").textContent).toBe("Open Qorda Pro now.");
    expect(getState().transcriptionById.take).toMatchObject({ transcript: "Open Qorda Pro now.", transcriptionDurationMs: sent[0].transcriptionDurationMs });
  });

  it("leaves the record as it was when storing fails, and shows the failure", async () => {
    const { ipc } = await openWithTake({ speech: "open it", rewrite: "Open it.", answers: { transcription_update: fails("database is locked") } });
    await retranscribeFromTheRow();
    await waitUntil(() => getState().transcriptions.retranscribingIds.length === 0, "the retranscription");
    expect(ipc.callsOf("transcription_update")).toHaveLength(1);
    expect(getState().transcriptionById.take).toMatchObject({ transcript: "old text", transcriptionDurationMs: 987654 });
    expect(getState().snackbarMessage).toBe("database is locked");
    expect(logMessages(ipc).some((m) => m.startsWith("Failed to retranscribe audio"))).toBe(true);
  });

  it("refuses a run that produced no text", async () => {
    const { ipc } = await openWithTake({ speech: "", rewrite: "" });
    await retranscribeFromTheRow();
    await waitUntil(() => getState().transcriptions.retranscribingIds.length === 0, "the retranscription");
    expect(ipc.callsOf("transcription_update")).toHaveLength(0);
    expect(getState().snackbarMessage).toBe("Retranscription produced no text.");
    expect(screen.getByTestId("history-text").textContent).toBe("old text");
  });
});
