// The product-analytics client of the main window. No analytics project is configured for this program, so
// the client discards every event: sending never fails, never waits and sends nothing over the network.

export type AnalyticsProperties = Record<string, string | number | boolean | null>;

export interface AnalyticsClient {
  track(event: string, properties?: AnalyticsProperties): void;
}

const discarding: AnalyticsClient = { track: () => undefined };

export function analytics(): AnalyticsClient {
  return discarding;
}

/** "Onboarding Step" for an onboarding page, named "v2_" + its id. */
export function trackOnboardingStep(pageId: string): void {
  analytics().track("Onboarding Step", { step: `v2_${pageId}` });
}

/** "Button Click" with the button's name and any further properties; sent before the button's action. */
export function trackButtonClick(name: string, properties: AnalyticsProperties = {}): void {
  analytics().track("Button Click", { ...properties, name });
}
