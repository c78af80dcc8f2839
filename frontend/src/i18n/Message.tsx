// Message lookup inside views: <Message id=... defaultMessage=... values=.../> and the useMessage hook.
import { createContext, Fragment, useContext, useMemo, type ReactNode } from "react";
import { IntlProvider } from "react-intl";
import { localeConfig, lookupMessage, type LocaleConfig, type MessageDescriptor, type MessageValues } from "./locale";
import { messageIdOf } from "./messageId";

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

/** A view's message; the id defaults to the id of its English text. */
export function Message({ id, defaultMessage, values }: { id?: string; defaultMessage: string; values?: MessageValues }) {
  const t = useMessage();
  return <>{t({ id: id ?? messageIdOf(defaultMessage), defaultMessage }, values)}</>;
}

export function useMessage(): (descriptor: MessageDescriptor, values?: MessageValues) => ReactNode {
  const config = useContext(LocaleContext) ?? fallbackConfig;
  return useMemo(
    () => (descriptor: MessageDescriptor, values?: MessageValues) => render(lookupMessage(config, descriptor, values)),
    [config],
  );
}
