// What the tones page shows of a tone besides its name: the prompt flattened into one line, and what each
// system tone makes of the page's one example dictation.
import { defineMessage, type TextDescriptor } from "../../i18n/messageId";

/** Lines joined with ". ", dashes dropped, white space collapsed, leading dots and spaces removed. */
export function flattenPrompt(prompt: string): string {
  return prompt
    .split(/\r\n|\r|\n/)
    .join(". ")
    .replace(/[-–—]+/g, "")
    .replace(/\s+/g, " ")
    .trim()
    .replace(/^[.\s]+/, "");
}

export const EXAMPLE_DICTATION = defineMessage(
  "um so the the paste is dropping the first word when I dictate into a Slack thread I'm going to hold the release until tomorrow sorry until the tests pass and someone needs to tell the team",
);

/** The first sentence of two outputs: texts that begin alike would share one message id. */
export const EXAMPLE_FIRST_SENTENCE = defineMessage("The paste is dropping the first word when I dictate into a Slack thread.");

/** Each system tone's output; `{first}` stands for the first sentence above. */
export const EXAMPLE_OUTPUTS: Readonly<Record<string, TextDescriptor>> = {
  default: defineMessage("{first} I'm going to hold the release until the tests pass, and someone needs to tell the team."),
  verbatim: EXAMPLE_DICTATION,
  email: defineMessage("{first}\n\nI'm going to hold the release until the tests pass. Someone will need to tell the team."),
  chat: defineMessage("Paste is dropping the first word in Slack threads. Holding the release until the tests pass. Someone needs to tell the team."),
  formal: defineMessage(
    "The paste function is omitting the first word when dictation is entered into a Slack thread. I intend to hold the release until the test suite has passed. The team will require notification.",
  ),
  commit: defineMessage(
    "Hold the release until the paste fix is verified\n\nDictating into a Slack thread drops the first word of the pasted text. Holding the release until the tests pass; the team still needs telling.",
  ),
  note: defineMessage("Paste drops first word — Slack threads.\nHold release until tests pass.\nTell team."),
  "ai-prompt": defineMessage(
    "Find out why the first word is dropped when dictated text is pasted into a Slack thread. Hold the release until the test suite passes, and draft a note telling the team.",
  ),
  issue: defineMessage(
    "First word is dropped when pasting into a Slack thread\n\nDictating into a Slack thread pastes the text without its first word.\nRelease is on hold until the test suite passes.",
  ),
  terse: defineMessage("Paste drops the first word in Slack threads. Release is held until the tests pass."),
};
