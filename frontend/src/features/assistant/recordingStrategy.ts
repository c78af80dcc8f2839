// How a spoken request reaches the assistant: the dictation controller drives this strategy for agent
// recordings. It keeps one conversation from the first recording until the assistant closes, and hands
// each transcript to the chat run instead of pasting it.
import { invokeCommand } from "../../bridge/ipc";
import { getLogger } from "../../bridge/logger";
import { createIntl } from "../../i18n/locale";
import { defineMessage } from "../../i18n/messageId";
import { setPillConversationId } from "../../state/assistant";
import { startConversation } from "../../state/chats";
import { getState } from "../../state/store";
import { errorMessage } from "../../utils/common";
import { assistantModeOn } from "../enterprise/enterprise";
import { showToast } from "../toast/showToast";
import { sendChatMessage } from "./chatRun";

/** The outcome the controller reads: the assistant stays open, and nothing is pasted or stored. */
const CONTINUE = {
  shouldContinue: true,
  transcript: null,
  sanitizedTranscript: null,
  postProcessMetadata: {},
  postProcessWarnings: [] as string[],
  remoteStatus: null,
  remoteDeviceId: null,
};

/** A new conversation for the pill, titled in the interface's language, made the pill's conversation. */
export async function startPillConversation(): Promise<string> {
  const now = new Date().toISOString();
  const title = createIntl().formatText(defineMessage("New conversation"));
  const stored = await startConversation({ id: crypto.randomUUID(), title, createdAt: now, updatedAt: now });
  setPillConversationId(stored.id);
  return stored.id;
}

export class AgentRecordingStrategy {
  private conversationId: string | null = null;
  private log = getLogger();

  validateAvailability() {
    if (assistantModeOn(getState())) return null;
    return { title: "Agent mode disabled", body: "Enable agent mode in settings to use this feature.", action: "open_agent_settings" };
  }

  async onBeforeStart(): Promise<void> {
    if (this.conversationId) return;
    // A typed request may already have made the pill's conversation: the spoken ones continue it.
    this.conversationId = getState().pillConversationId ?? (await startPillConversation());
    setPillConversationId(this.conversationId);
  }

  async setPhase(phase: "recording" | "loading" | "idle"): Promise<void> {
    await invokeCommand("set_phase", { phase });
  }

  async handleTranscript(input: { rawTranscript: string }) {
    const conversationId = this.conversationId;
    if (!conversationId) return { ...CONTINUE, shouldContinue: false };
    this.log.info(`Agent request of ${input.rawTranscript.length} characters`);
    try {
      await sendChatMessage(conversationId, input.rawTranscript);
    } catch (error) {
      const message = errorMessage(error) || "An error occurred.";
      this.log.error(`Chat request failed: ${message}`);
      showToast({ title: "Chat request failed", message, toastType: "error" }).catch((e) => console.error("Failed to show toast", e));
    }
    return { ...CONTINUE };
  }

  shouldStoreTranscript(): boolean {
    return false;
  }

  handleInterimSegment(): void {}

  cleanup(): void {
    this.conversationId = null;
    setPillConversationId(null);
  }
}
