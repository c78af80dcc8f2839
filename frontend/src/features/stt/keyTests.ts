// What the key settings use of the speech-to-text providers: each provider's key test.
export { aldeaTestIntegration, azureTestIntegration, speachesTestIntegration } from "./providers/batch";
export { assemblyaiTestIntegration, deepgramTestIntegration, elevenlabsTestIntegration } from "./streaming/providers";
