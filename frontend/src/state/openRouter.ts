// Store changes of OpenRouter's model and provider lists and the pickers' shared search query.
import type { LoadStatus } from "./clientState";
import { updateState } from "./store";

/** The status, and with "success" the loaded models. */
export function setOpenRouterModels(status: LoadStatus, models?: readonly unknown[]): void {
  updateState((state) => {
    state.settings.openRouterModelsStatus = status;
    if (models) state.settings.openRouterModels = [...models];
  });
}

export function setOpenRouterProviders(status: LoadStatus, providers?: readonly unknown[]): void {
  updateState((state) => {
    state.settings.openRouterProvidersStatus = status;
    if (providers) state.settings.openRouterProviders = [...providers];
  });
}

export function setOpenRouterSearchQuery(query: string): void {
  updateState((state) => {
    state.settings.openRouterSearchQuery = query;
  });
}
