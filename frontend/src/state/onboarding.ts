// Store changes of the onboarding flow.
import { defaultOnboardingState, type OnboardingState } from "./clientState";
import { updateState } from "./store";

/** Forgets everything typed or chosen in the onboarding flow. */
export function resetOnboarding(): void {
  updateState((state) => {
    state.onboarding = defaultOnboardingState();
  });
}

/** Shows page `page`, remembering the current one for "Back". */
export function goToOnboardingPage(page: string): void {
  updateState((state) => {
    if (state.onboarding.currentPage === page) return;
    state.onboarding.history.push(state.onboarding.currentPage);
    state.onboarding.currentPage = page;
  });
}

/** Back one page; false when there was none to go back to. */
export function onboardingBack(): boolean {
  let moved = false;
  updateState((state) => {
    const previous = state.onboarding.history.pop();
    if (previous === undefined) return;
    state.onboarding.currentPage = previous;
    moved = true;
  });
  return moved;
}

type EditableField = "name" | "title" | "company" | "preferredMicrophone" | "submitting" | "dictationOverrideEnabled";

export function setOnboardingField<K extends EditableField>(field: K, value: OnboardingState[K]): void {
  updateState((state) => {
    state.onboarding[field] = value;
  });
}
