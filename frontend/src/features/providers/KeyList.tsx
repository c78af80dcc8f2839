// The API key list of a context ("transcription" or "post-processing") inside the forms; its selection
// is handed on to the form's setter.
import { ApiKeyList, type KeyContext } from "./ApiKeyList";

export type { KeyContext };

export function KeyList({
  context,
  selectedId,
  onSelect,
  hideOpenRouterSettings,
}: {
  context: KeyContext;
  selectedId: string | null;
  onSelect: (id: string | null) => void;
  hideOpenRouterSettings?: boolean;
}) {
  return (
    <div data-testid={`key-list-${context}`}>
      <ApiKeyList context={context} selectedApiKeyId={selectedId} onChange={onSelect} hideOpenRouterSettings={hideOpenRouterSettings} />
    </div>
  );
}
