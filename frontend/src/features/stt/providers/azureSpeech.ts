// A thin adapter over the Azure speech client library: one recogniser reading a push stream of 16-bit PCM,
// with a phrase list, used once (batch) or continuously (streaming). Tests replace the factory with a fake
// recogniser.
import { loadAzureSpeech } from "../../../utils/providerLibraries";

export interface AzureAudioFormat {
  sampleRate: number;
  bitsPerSample: number;
  channels: number;
}

export interface AzureRecognizerConfig {
  subscriptionKey: string;
  region: string;
  locale: string;
  format: AzureAudioFormat;
  phrases: string[];
}

export type AzureOutcome = { kind: "recognized"; text: string } | { kind: "nomatch" } | { kind: "canceled"; errorDetails: string };

export interface AzureContinuousHandlers {
  recognized(text: string): void;
  noMatch(): void;
  recognizing(text: string): void;
  canceled(errorDetails: string, errorCode: string): void;
  sessionStarted(): void;
  sessionStopped(): void;
}

export interface AzureRecognizer {
  write(pcm: Uint8Array): void;
  closeStream(): void;
  recognizeOnce(): Promise<AzureOutcome>;
  startContinuous(handlers: AzureContinuousHandlers): Promise<void>;
  stopContinuous(): Promise<void>;
  close(): void;
}

export type AzureRecognizerFactory = (config: AzureRecognizerConfig) => AzureRecognizer | Promise<AzureRecognizer>;

async function sdkRecognizer(config: AzureRecognizerConfig): Promise<AzureRecognizer> {
  const sdk = await loadAzureSpeech();
  const speechConfig = sdk.SpeechConfig.fromSubscription(config.subscriptionKey, config.region);
  speechConfig.speechRecognitionLanguage = config.locale;
  const format = sdk.AudioStreamFormat.getWaveFormatPCM(config.format.sampleRate, config.format.bitsPerSample, config.format.channels);
  const stream = sdk.AudioInputStream.createPushStream(format);
  const recognizer = new sdk.SpeechRecognizer(speechConfig, sdk.AudioConfig.fromStreamInput(stream));
  if (config.phrases.length > 0) {
    const list = sdk.PhraseListGrammar.fromRecognizer(recognizer);
    for (const phrase of config.phrases) list.addPhrase(phrase);
  }
  let closed = false;
  return {
    write: (pcm) => stream.write(pcm.slice().buffer as ArrayBuffer),
    closeStream: () => stream.close(),
    recognizeOnce: () =>
      new Promise<AzureOutcome>((resolve, reject) =>
        recognizer.recognizeOnceAsync(
          (result) => {
            if (result.reason === sdk.ResultReason.RecognizedSpeech) resolve({ kind: "recognized", text: result.text });
            else if (result.reason === sdk.ResultReason.NoMatch) resolve({ kind: "nomatch" });
            else resolve({ kind: "canceled", errorDetails: sdk.CancellationDetails.fromResult(result).errorDetails });
          },
          (error) => reject(new Error(error)),
        ),
      ),
    startContinuous: (handlers) => {
      recognizer.recognized = (_s, e) => {
        if (e.result.reason === sdk.ResultReason.RecognizedSpeech) handlers.recognized(e.result.text);
        else if (e.result.reason === sdk.ResultReason.NoMatch) handlers.noMatch();
      };
      recognizer.recognizing = (_s, e) => handlers.recognizing(e.result.text);
      recognizer.canceled = (_s, e) => handlers.canceled(e.errorDetails, String(sdk.CancellationErrorCode[e.errorCode]));
      recognizer.sessionStarted = () => handlers.sessionStarted();
      recognizer.sessionStopped = () => handlers.sessionStopped();
      return new Promise<void>((resolve, reject) => recognizer.startContinuousRecognitionAsync(resolve, (e) => reject(new Error(e))));
    },
    stopContinuous: () =>
      new Promise<void>((resolve, reject) => recognizer.stopContinuousRecognitionAsync(resolve, (e) => reject(new Error(e)))),
    close: () => {
      if (closed) return;
      closed = true;
      recognizer.close();
    },
  };
}

let factory: AzureRecognizerFactory = sdkRecognizer;

export async function createAzureRecognizer(config: AzureRecognizerConfig): Promise<AzureRecognizer> {
  return factory(config);
}

/** Replaces the recogniser (tests); null restores the client library's. */
export function setAzureRecognizerFactory(replacement: AzureRecognizerFactory | null): void {
  factory = replacement ?? sdkRecognizer;
}

/** One single-utterance recognition of a whole recording; the recogniser is closed in every case. */
export async function recogniseOnce(config: AzureRecognizerConfig & { audio: Uint8Array }): Promise<AzureOutcome> {
  const { audio, ...rest } = config;
  const recognizer = await createAzureRecognizer(rest);
  try {
    recognizer.write(audio);
    recognizer.closeStream();
    return await recognizer.recognizeOnce();
  } finally {
    recognizer.close();
  }
}
