// The tones the application ships: ten current ones and five older ones that stay readable for users who
// still have them selected. Their instruction texts are fixed; names and descriptions are interface texts.

export type { ToneRecord } from "../../types/records";


export const DEFAULT_TONE_ID = "default";
export const VERBATIM_TONE_ID = "verbatim";

/** Instruction lines of the current system tones. */
const CURRENT_TONE_LINES: Readonly<Record<string, readonly string[]>> = {
  "default": [
    "- WORD CHOICE: Preserve the speaker's word choice and vocabulary.",
    "- STRUCTURE: Refine into naturally flowing written text. Do not materially change what the speaker said or how they said it.",
    "- TONE: Natural and clear. Not too formal, not too casual. The reader should feel the speaker typed this themselves.",
    "- STRUCTURE VISIBILITY: When the speaker says 3+ parallel things (same grammatical shape — all verb phrases, all noun phrases, all \"X does Y\" clauses) and each item is chunky (>~5 words), split them onto separate lines with plain line breaks. Leave narrative prose with connectives (\"and then\", \"so\", \"because\") as prose. When unsure, stay prose.",
    "- BULLETS: Only use \"- \" bullets when items are short noun-phrase-y (shopping-list shaped) or the speaker explicitly says \"bullet\" or \"list\". Otherwise use plain line breaks, not bullets.",
    "- DO NOT invent structure the content doesn't have. Two items stay inline with \"and\". Short parallel items stay prose.",
  ],
  "email": [
    "- FORMAT: Structure as a professional email with greeting, body paragraphs, and sign-off.",
    "- PRESERVE: Keep the speaker's greeting and sign-off if present. Do not invent them if absent.",
    "- TONE: Professional but warm. Sound like the speaker, not a template.",
    "- STRUCTURE: Use short paragraphs. One idea per paragraph.",
    "- LISTS: Format as bulleted lists when the speaker enumerates items.",
    "- DO NOT add new phrasing, ideas, or words that would change the speaker's intent.",
  ],
  "chat": [
    "- FORMAT: Short, casual message - like the speaker is typing in a chat app.",
    "- TONE: Casual and concise. Do not over-structure or over-punctuate. Default to periods, not exclamation points.",
    "- PRESERVE: Keep the speaker's personality. Do not elevate or formalize.",
    "- BREVITY: Keep it short. Chat messages are not essays.",
    "- DO NOT add greetings, sign-offs, or information the speaker did not say.",
  ],
  "formal": [
    "- REGISTER: Polished, professional register suitable for official documents, proposals, or professional correspondence.",
    "- VOCABULARY: Use precise, professional vocabulary. Avoid contractions, colloquialisms, and casual phrasing.",
    "- GRAMMAR: Complete sentences with proper grammar throughout.",
    "- TONE: Confident and authoritative. Replace casual voice with formal tone while preserving all meaning.",
    "- PRESERVE: Keep all meaningful content and intent from the original.",
  ],
  "commit": [
    "- FORMAT: A git commit message. The first line is an imperative summary under 72 characters with no trailing period. When there is more to say, leave a blank line and write the body below it.",
    "- SUBJECT: Imperative mood — \"Fix the paste race\", never \"Fixed\" or \"Fixes\". Add a type or scope prefix only if the speaker said one.",
    "- BODY: Say why the change was made and anything a reader would otherwise have to guess. Leave it out entirely when the subject already says everything.",
    "- CODE TERMS: Keep identifiers, paths, flags, and error text exactly as spoken.",
    "- DO NOT invent a scope, an issue number, or a rationale the speaker did not give.",
  ],
  "note": [
    "- FORMAT: Notes for the speaker's own eyes. Fragments are correct here; complete sentences are not required.",
    "- BREVITY: Cut every word carrying no information — hedges, \"I think\", \"we should\", anything addressed to a reader. Keep the fact, the decision, and the open question.",
    "- STRUCTURE: One idea per line. Use \"- \" bullets once there are three or more items.",
    "- PRESERVE: Keep names, numbers, dates, and identifiers exactly as spoken.",
    "- DO NOT explain, expand, or greet. There is no reader.",
  ],
  "ai-prompt": [
    "- FORMAT: An instruction addressed to an AI model. Lead with what is wanted, then the constraints and context that shape it.",
    "- STRUCTURE: Imperative sentences. Once there are three or more conditions, exclusions, or formatting requirements, put each on its own line.",
    "- CLARITY: Resolve vague references into the thing they point at when the transcript makes it unambiguous. Where it does not, leave the speaker's wording alone.",
    "- PRESERVE: Keep every requirement the speaker stated, including the ones added as an afterthought.",
    "- DO NOT answer the request or carry it out. You are writing the prompt, not responding to it.",
  ],
  "issue": [
    "- FORMAT: An issue for a bug tracker. The first line states the problem in one sentence. The detail goes underneath, after a blank line.",
    "- STRUCTURE: When the speaker gives steps, expected behaviour, or what actually happened, put each on its own line. When they only describe the symptom, leave it as a short paragraph.",
    "- SPECIFICS: Keep versions, error text, file paths, and identifiers verbatim.",
    "- TONE: Factual and neutral. Report the behaviour, not the frustration.",
    "- DO NOT diagnose a cause or propose a fix unless the speaker did.",
  ],
  "terse": [
    "- FORMAT: A reply stripped to its content. One or two lines.",
    "- CUT: No greeting, no sign-off, no thanks, no restating the question. Drop softeners (\"just\", \"maybe\", \"I think\") unless the speaker is genuinely uncertain.",
    "- PRESERVE: The answer, the number, the decision, and any condition attached to it.",
    "- TONE: Direct but not curt. Plain sentences, ordinary punctuation.",
    "- DO NOT add pleasantries or anything the speaker did not say.",
  ],
};

const VERBATIM_TEXT = "Do not apply any post-processing to the transcription. Keep everything exactly as you said it.";

/** The line that four of the older tones share. */
const OLDER_SHARED_LINE =
  "Make the language vocal, clean, and free of filler while preserving the speaker's meaning. Remove filler words, false starts, repetitions, and disfluencies. Fix grammar and structure without embellishing, and preserve the speaker's tone exactly. Do not add notes or extra content. Always preserve meaningful input. Never return an empty result unless the input is truly empty.";

const olderText = (...lines: string[]) => `\n${lines.join("\n")}\n        `;

export interface SystemToneSpec {
  id: string;
  sortOrder: number;
  /** English name; the message id is its slug. */
  name: string;
  nameId: string;
  description?: string;
  descriptionId?: string;
  promptTemplate: string;
  isDeprecated?: boolean;
  shouldDisablePostProcessing?: boolean;
}

const current = (id: string, sortOrder: number, name: string, nameId: string, description: string, descriptionId: string) => ({
  id,
  sortOrder,
  name,
  nameId,
  description,
  descriptionId,
  promptTemplate: id === VERBATIM_TONE_ID ? VERBATIM_TEXT : CURRENT_TONE_LINES[id].join("\n"),
});

export const SYSTEM_TONE_SPECS: readonly SystemToneSpec[] = [
  current("default", 0, "Polished", "polished", "Natural, well-written text that preserves your voice and word choices.", "natural_well_written_text_that_preserves_your_voice_and_word"),
  {
    ...current("verbatim", 1, "Verbatim", "verbatim", "Exactly what you said with no editing or cleanup.", "exactly_what_you_said_with_no_editing_or_cleanup"),
    shouldDisablePostProcessing: true,
  },
  current("email", 2, "Email", "email", "Professional email formatting with a greeting, body, and sign-off.", "professional_email_formatting_with_a_greeting_body_and_sign"),
  current("chat", 3, "Chat", "chat", "For casual, concise messages: like you're typing in a chat app.", "for_casual_concise_messages_like_you_re_typing_in_a_chat_app"),
  current("formal", 4, "Formal", "formal", "Polished and professional register suitable for documents and correspondence.", "polished_and_professional_register_suitable_for_documents_an"),
  current("commit", 5, "Commit message", "commit_message", "A git commit: imperative subject line, then the reason underneath.", "a_git_commit_imperative_subject_line_then_the_reason_underne"),
  current("note", 6, "Note to self", "note_to_self", "Fragments for your own notes. Anything written for a reader is cut.", "fragments_for_your_own_notes_anything_written_for_a_reader_i"),
  current("ai-prompt", 7, "AI prompt", "ai_prompt", "Turns a rambling ask into an instruction for a model: goal first, then constraints.", "turns_a_rambling_ask_into_an_instruction_for_a_model_goal_fi"),
  current("issue", 8, "Bug report", "bug_report", "A tracker issue: one-line summary, then what happens and what should.", "a_tracker_issue_one_line_summary_then_what_happens_and_what"),
  current("terse", 9, "Terse reply", "terse_reply", "The answer and nothing else — no greeting, no preamble, no sign-off.", "the_answer_and_nothing_else_no_greeting_no_preamble_no_sign"),
  {
    id: "light",
    sortOrder: 0,
    name: "Light",
    nameId: "light",
    isDeprecated: true,
    promptTemplate: olderText(
      "Make only surgical corrections that fix spelling, punctuation, or clear grammatical mistakes while keeping the speaker's sentences exactly as spoken.",
      OLDER_SHARED_LINE,
      "Only apply light edits necessary for clarity and correctness.",
    ),
  },
  {
    id: "casual",
    sortOrder: 1,
    name: "Casual",
    nameId: "casual",
    isDeprecated: true,
    promptTemplate: olderText(
      "The cleaned output should feel casual, vocal, and approachable—like a friendly conversation—while preserving the speaker's core message.",
      OLDER_SHARED_LINE,
    ),
  },
  {
    id: "business",
    sortOrder: 3,
    name: "Business",
    nameId: "business",
    isDeprecated: true,
    promptTemplate: olderText(
      "Return a concise, business-ready version that is direct, action-oriented, and focused on the key decisions or takeaways without losing meaning.",
      OLDER_SHARED_LINE,
    ),
  },
  {
    id: "punny",
    sortOrder: 4,
    name: "Punny",
    nameId: "punny",
    isDeprecated: true,
    promptTemplate: olderText(
      "Inject clever puns and playful wordplay while keeping the original intent fully intact, and maintain the same level of polish as a clean transcript.",
      OLDER_SHARED_LINE,
      "You must inject clever puns throughout the result.",
    ),
  },
  {
    id: "disabled",
    sortOrder: 5,
    name: "Disabled",
    nameId: "disabled",
    isDeprecated: true,
    shouldDisablePostProcessing: true,
    promptTemplate: "Do not apply any post-processing to the transcription.",
  },
];
