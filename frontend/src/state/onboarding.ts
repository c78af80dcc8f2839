// Store changes of the onboarding flow.
import { defaultOnboardingState } from "./clientState";
import { updateState } from "./store";

/** Forgets everything typed or chosen in the onboarding flow. */
export function resetOnboarding(): void {
  updateState((state) => {
    state.onboarding = defaultOnboardingState();
  });
}
