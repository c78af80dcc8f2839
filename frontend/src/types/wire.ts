// The back end's forms of the stored records, as the stored-data commands take and answer them (epoch
// milliseconds, JSON texts). The repositories convert them to the front end's records.
import type { TranscriptionAudioSnapshot } from "./records";

export interface BackendApiKey {
  id: string;
  name: string;
  provider: string;
  createdAt: number;
  keySuffix?: string | null;
  keyFull?: string | null;
  transcriptionModel?: string | null;
  postProcessingModel?: string | null;
  openRouterConfig?: string | null;
  baseUrl?: string | null;
  azureRegion?: string | null;
  includeV1Path?: boolean | null;
}

export interface BackendTerm {
  id: string;
  createdAt: number;
  createdByUserId: string;
  sourceValue: string;
  destinationValue: string;
  isReplacement: boolean;
  isDeleted: boolean;
}

export type BackendTranscription = Record<string, unknown> & {
  id: string;
  transcript: string;
  timestamp: number;
  audio?: TranscriptionAudioSnapshot | null;
};

export interface BackendConversation {
  id: string;
  title: string;
  createdAt: number;
  updatedAt: number;
}

export interface BackendChatMessage {
  id: string;
  conversationId: string;
  role: string;
  content: string;
  createdAt: number;
  metadata: string | null;
}

/** The back end's form of the user. */
export interface BackendUser {
  id: string;
  name: string;
  bio: string;
  company?: string | null;
  title?: string | null;
  onboarded: boolean;
  preferredMicrophone?: string | null;
  preferredLanguage?: string | null;
  wordsThisMonth?: number | null;
  wordsThisMonthMonth?: string | null;
  wordsTotal?: number | null;
  playInteractionChime?: boolean | null;
  hasFinishedTutorial?: boolean | null;
  hasMigratedPreferredMicrophone?: boolean | null;
  cohort?: string | null;
  stylingMode?: string | null;
  selectedToneId?: string | null;
  activeToneIds?: string | null;
  streak?: number | null;
  streakRecordedAt?: string | null;
  referralSource?: string | null;
}

/** The back end's 37-field form of the preferences (fields this side reads, plus the ones it only writes). */
export type BackendPreferences = Record<string, unknown> & { userId: string };

/** The back end's form of a user's tone. */
export interface StoredTone {
  id: string;
  name: string;
  promptTemplate: string;
  createdAt: number;
  sortOrder: number;
}
