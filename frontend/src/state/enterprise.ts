// Store changes of the organisation's policy.
import { updateState } from "./store";

/** No organisation policy, no enterprise mode, no sign-in providers. */
export function clearEnterprisePolicy(): void {
  updateState((state) => {
    state.enterpriseConfig = null;
    state.isEnterprise = false;
    state.oidcProviders = [];
  });
}
