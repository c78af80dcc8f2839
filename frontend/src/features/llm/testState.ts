// Store states for the tests of the text rules, the prompts and the pipeline: a vocabulary in the store's
// order, a current user with a name, the shipped tones, and a post-processing key.
import { createDefaultState, LOCAL_USER_ID, type ClientState } from "../../state/clientState";
import { arrangeState } from "../../state/testing";
import { putTones } from "../../state/tones";
import type { ApiKey, Term, User, UserPreferences } from "../../types/records";
import { systemTones } from "../tones/toneRepository";
import { defaultPreferences } from "../user/userActions";

export interface TermSpec {
  source: string;
  destination?: string;
  replacement?: boolean;
}

export function termsOf(specs: readonly TermSpec[]): Term[] {
  return specs.map((s, i) => ({
    id: `term-${i}`,
    createdAt: new Date(0).toISOString(),
    sourceValue: s.source,
    destinationValue: s.destination ?? "",
    isReplacement: s.replacement ?? s.destination !== undefined,
  }));
}

export function stateWith(options: { terms?: readonly TermSpec[]; userName?: string } = {}): ClientState {
  const state = createDefaultState();
  for (const term of termsOf(options.terms ?? [])) {
    state.termById[term.id] = term;
    state.dictionary.termIds.push(term.id);
  }
  if (options.userName !== undefined) {
    state.userById[LOCAL_USER_ID] = { id: LOCAL_USER_ID, name: options.userName } as User;
  }
  return state;
}

export const TEST_USER: User = {
  id: LOCAL_USER_ID,
  createdAt: new Date(0).toISOString(),
  updatedAt: new Date(0).toISOString(),
  name: "",
  bio: null,
  company: null,
  title: null,
  onboarded: true,
  onboardedAt: null,
  timezone: null,
  preferredMicrophone: null,
  preferredLanguage: "en",
  wordsThisMonth: 0,
  wordsThisMonthMonth: null,
  wordsTotal: 0,
  playInteractionChime: true,
  hasFinishedTutorial: false,
  hasMigratedPreferredMicrophone: false,
  cohort: null,
  stylingMode: null,
  selectedToneId: null,
  activeToneIds: null,
};

/** Fills the live store: the shipped tones, the user, the preferences and (optionally) a post-processing key. */
export function setUpDictation(options: { key?: Partial<ApiKey> | null; user?: Partial<User>; prefs?: Partial<UserPreferences>; mode?: string } = {}) {
  putTones(systemTones());
  arrangeState((state) => {
    state.userById[LOCAL_USER_ID] = { ...TEST_USER, ...(options.user ?? {}) };
    state.userPrefs = { ...defaultPreferences(), userId: LOCAL_USER_ID, ...(options.prefs ?? {}) };
    const key = options.key === undefined ? {} : options.key;
    state.settings.aiPostProcessing = { mode: options.mode ?? (key ? "api" : "none"), selectedApiKeyId: key ? "key-1" : null };
    if (key) {
      state.apiKeyById["key-1"] = {
        id: "key-1",
        name: "k",
        provider: "openai",
        createdAt: new Date(0).toISOString(),
        keySuffix: null,
        keyFull: "sk-test",
        transcriptionModel: null,
        postProcessingModel: null,
        openRouterConfig: null,
        baseUrl: null,
        azureRegion: null,
        includeV1Path: null,
        ...key,
      };
    }
  });
}
