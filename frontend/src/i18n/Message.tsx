// Message lookup inside views: <Message id=... defaultMessage=... values=.../> and the useMessage hook.
import { createContext, Fragment, useContext, useMemo, type ReactNode } from "react";
import { IntlProvider } from "react-intl";
import { localeConfig, lookupMessage, type LocaleConfig, type MessageDescriptor, type MessageValues } from "./locale";
import { messageIdOf, type TextDescriptor } from "./messageId";

const LocaleContext = createContext<LocaleConfig | null>(null);
const fallbackConfig = localeConfig({ languages: [], language: null });

/** The formatting provider around every window's views; the locale is chosen once per page load. */
export function LocaleProvider({ config, children }: { config: LocaleConfig; children: ReactNode }) {
  return (
    <LocaleContext.Provider value={config}>
      <IntlProvider
        locale={config.locale}
        defaultLocale={config.defaultLocale}
        messages={config.messages as Record<string, string>}
        onError={() => undefined}
      >
        {children}
      </IntlProvider>
    </LocaleContext.Provider>
  );
}

function render(out: string | ReactNode[]): ReactNode {
  if (typeof out === "string") return out;
  return out.map((part, i) => <Fragment key={i}>{part}</Fragment>);
}

type MessageProps =
  | { id?: string; defaultMessage: string; descriptor?: never; values?: MessageValues }
  | { id?: never; defaultMessage?: never; descriptor: TextDescriptor; values?: MessageValues };

/**
 * A view's message: its English text written here (the id defaults to the id of that text), or a
 * descriptor made by `defineMessage` where the text sits in a table.
 */
export function Message({ id, defaultMessage, descriptor, values }: MessageProps) {
  const t = useMessage();
  const text = descriptor ?? { id: id ?? messageIdOf(defaultMessage!), defaultMessage: defaultMessage! };
  return <>{t(text, values)}</>;
}

export function useMessage(): (descriptor: MessageDescriptor, values?: MessageValues) => ReactNode {
  const config = useContext(LocaleContext) ?? fallbackConfig;
  return useMemo(
    () => (descriptor: MessageDescriptor, values?: MessageValues) => render(lookupMessage(config, descriptor, values)),
    [config],
  );
}

export type TextLookup = (text: string | TextDescriptor, values?: MessageValues) => string;

/**
 * The lookup for texts a view passes as plain strings (labels, placeholders, tooltips, accessible names):
 * `t("Save")` is the text of the id of "Save" in the window's locale. Element values are not allowed here.
 */
export function useText(): TextLookup {
  const config = useContext(LocaleContext) ?? fallbackConfig;
  return useMemo(
    () => (text: string | TextDescriptor, values?: MessageValues) => {
      const descriptor = typeof text === "string" ? { id: messageIdOf(text), defaultMessage: text } : text;
      const out = lookupMessage(config, descriptor, values);
      return typeof out === "string" ? out : out.join("");
    },
    [config],
  );
}
