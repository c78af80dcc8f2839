// The colour theme chosen in the header's switcher (persisted with the store's local slices).
import type { ColorTheme } from "./clientState";
import { updateState } from "./store";

export function setColorTheme(theme: ColorTheme): void {
  updateState((state) => {
    state.colorTheme = theme;
  });
}
