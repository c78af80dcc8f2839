// Moves the two older local-storage flags into the persisted store, once at start.
import { useEffect } from "react";
import { hasLocalValue, readLocalFlag, removeLocalValue } from "../../state/localValues";
import { setLocalFlag } from "../../state/localFlags";

const LEGACY_FLAGS = [
  ["qorda:assistant-mode-enabled", "assistantModeEnabled"],
  ["qorda:power-mode-enabled", "powerModeEnabled"],
] as const;

export function migrateLegacyFlags(): void {
  for (const [key, flag] of LEGACY_FLAGS) {
    if (!hasLocalValue(key)) continue;
    const value = readLocalFlag(key);
    setLocalFlag(flag, value);
    removeLocalValue(key);
  }
}

export function LegacyFlagMigration() {
  useEffect(() => migrateLegacyFlags(), []);
  return null;
}
