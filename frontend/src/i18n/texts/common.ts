// Texts shared by several windows and pages: navigation, page titles, error pages and common words.
export const TEXTS: readonly string[] = [
  // dashboard navigation and page titles
  "Home",
  "History",
  "Transcription",
  "Translation",
  "Tone",
  "Vocabulary",
  "Chats",
  "Apps",
  "Settings",
  "Update ready",
  "Side navigation",
  // welcome page
  "Dictate anywhere on your desktop.",
  "Get started",
  "I already have an account",
  // error pages
  "404 - page not found",
  // "Something went wrong." of the router's error view shares this id, and so this entry
  "Something went wrong:",
  "Return home",
  // shared words
  "Cancel",
  "Close",
  "Save",
  "Delete",
  "Loading…",
  "Sign in",
  "Onboarding",
  "Active receiver: {name}",
  "{count} {count, plural, one {transcription} other {transcriptions}}",
  // the page kit: empty states, the recording player, relative ages
  "It's quiet in here",
  "There are no items to display.",
  "Play audio",
  "Pause audio",
  "Unable to play audio snippet.",
  "Just now",
];
