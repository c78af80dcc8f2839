// The user-interface locale: chosen from the web view's languages, never stored.
import { IntlMessageFormat } from "intl-messageformat";
import { createIntl as createReactIntl, type IntlShape } from "react-intl";
import type { ReactNode } from "react";
import { en, type MessageCatalogue } from "./catalogues/en";
import { loadedOnce } from "../utils/loadedOnce";

export const SUPPORTED_LOCALES = ["en", "es", "fr", "de", "pt", "pt-BR", "it", "zh-TW", "zh-CN", "ko"] as const;
export type Locale = (typeof SUPPORTED_LOCALES)[number];
export const DEFAULT_LOCALE: Locale = "en";

export interface LanguageEnvironment {
  languages?: readonly string[] | null;
  language?: string | null;
}

function matchLocale(tag: string): Locale | null {
  const candidate = tag.replace(/_/g, "-");
  if ((SUPPORTED_LOCALES as readonly string[]).includes(candidate)) return candidate as Locale;
  const primary = candidate.split("-")[0].toLowerCase();
  return (SUPPORTED_LOCALES as readonly string[]).includes(primary) ? (primary as Locale) : null;
}

export function resolveUiLocale(env: LanguageEnvironment | null = typeof navigator === "undefined" ? null : navigator): Locale {
  if (!env) return DEFAULT_LOCALE;
  const candidates = [...(env.languages ?? []), ...(env.language ? [env.language] : [])];
  for (const tag of candidates) {
    const locale = matchLocale(tag);
    if (locale) return locale;
  }
  return DEFAULT_LOCALE;
}

// Every other locale is a folder of catalogues/ with one module per English text area, each exporting
// `TEXTS` keyed by message id; a locale's areas join into its one catalogue. The areas are loaded on
// demand (one chunk per locale, see vite.config.ts), so a window evaluates one language's texts, not ten.
const AREA_LOADERS = import.meta.glob<MessageCatalogue>("./catalogues/*/*.ts", { import: "TEXTS" });

function isLocale(name: string): name is Locale {
  return (SUPPORTED_LOCALES as readonly string[]).includes(name);
}

function areaOf(path: string): { locale: Locale; area: string } | null {
  const [, folder, area] = /\/catalogues\/([^/]+)\/([^/]+)\.ts$/.exec(path) ?? [];
  return folder && area && isLocale(folder) && folder !== DEFAULT_LOCALE ? { locale: folder, area } : null;
}

/** Each loaded translated locale's catalogue modules by area (the file name of the English texts module). */
export const CATALOGUE_AREAS: Partial<Record<Locale, Readonly<Record<string, MessageCatalogue>>>> = {};

const CATALOGUES: Partial<Record<Locale, MessageCatalogue>> = { en };
// Each locale's areas load together, once; a failed load is tried again at the next call.
const catalogueLoads = new Map<Locale, () => Promise<void>>();

function catalogueLoad(locale: Locale): () => Promise<void> {
  const paths = Object.keys(AREA_LOADERS)
    .filter((path) => areaOf(path)?.locale === locale)
    .sort((a, b) => a.localeCompare(b));
  return loadedOnce(() =>
    Promise.all(paths.map((path) => AREA_LOADERS[path]())).then((texts) => {
      CATALOGUE_AREAS[locale] = Object.fromEntries(paths.map((path, i) => [areaOf(path)!.area, texts[i]]));
      CATALOGUES[locale] = Object.freeze(Object.assign({}, ...texts));
    }),
  );
}

/** Loads a locale's catalogue once; until it is loaded (and if it fails to load) the lookup shows English. */
export function loadCatalogue(locale: Locale): Promise<void> {
  if (CATALOGUES[locale]) return Promise.resolve();
  let load = catalogueLoads.get(locale);
  if (!load) catalogueLoads.set(locale, (load = catalogueLoad(locale)));
  return load();
}

/** Every translated catalogue, for code that compares them (tests). */
export function loadAllCatalogues(): Promise<void> {
  return Promise.all(SUPPORTED_LOCALES.map(loadCatalogue)).then(() => undefined);
}

export function catalogueFor(locale: string): MessageCatalogue {
  return CATALOGUES[locale as Locale] ?? en;
}

export interface LocaleConfig {
  locale: Locale;
  defaultLocale: Locale;
  messages: MessageCatalogue;
}

export function localeConfig(env?: LanguageEnvironment | null): LocaleConfig {
  const locale = env === undefined ? resolveUiLocale() : resolveUiLocale(env);
  return { locale, defaultLocale: DEFAULT_LOCALE, messages: catalogueFor(locale) };
}

export interface MessageDescriptor {
  id: string;
  defaultMessage?: string;
}

export type MessageValues = Record<string, string | number | boolean | Date | ReactNode | null | undefined>;
type Formatted = string | ReactNode[];

function format(text: string, locale: string, values: MessageValues | undefined): Formatted {
  const out = new IntlMessageFormat(text, locale).format(values as never);
  return out as Formatted;
}

/**
 * The text of a message in the configured locale. Falls back to the view's English text when the catalogue
 * lacks the id, holds an empty text or cannot be formatted with the given values; reports nothing.
 */
export function lookupMessage(
  config: LocaleConfig,
  descriptor: MessageDescriptor,
  values?: MessageValues,
): Formatted {
  const stored = Object.prototype.hasOwnProperty.call(config.messages, descriptor.id)
    ? config.messages[descriptor.id]
    : undefined;
  const hasValues = values !== undefined && Object.keys(values).length > 0;
  if (stored) {
    if (!hasValues) return stored.replace(/'\{(.*?)\}'/g, "{$1}");
    try {
      return format(stored, config.locale, values);
    } catch {
      // formatted again from the view's own text below
    }
  }
  if (descriptor.defaultMessage !== undefined) {
    try {
      return format(descriptor.defaultMessage, config.defaultLocale, values);
    } catch {
      // returned unformatted below
    }
  }
  return stored || descriptor.defaultMessage || descriptor.id;
}

export interface Intl extends IntlShape {
  /** Same lookup as the views use. */
  formatText(descriptor: MessageDescriptor, values?: MessageValues): string;
}

/** A formatter for code outside views (toasts, notices, validation texts), with its own caches. */
export function createIntl(env?: LanguageEnvironment | null): Intl {
  const config = localeConfig(env);
  const intl = createReactIntl({ ...config, messages: config.messages as Record<string, string>, onError: () => undefined });
  const formatText = (descriptor: MessageDescriptor, values?: MessageValues) => {
    const out = lookupMessage(config, descriptor, values);
    return typeof out === "string" ? out : out.join("");
  };
  return Object.assign(intl, {
    formatMessage: ((descriptor: MessageDescriptor, values?: MessageValues) => lookupMessage(config, descriptor, values)) as IntlShape["formatMessage"],
    formatText,
  });
}
