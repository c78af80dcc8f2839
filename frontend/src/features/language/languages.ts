// Language names used by the prompts and the dictation-language menus, and the normalisation of a
// dictation language code to one of the selectable codes.

/** Each language's name in that language, in the table's order. */
export const dictationLanguageNames: Readonly<Record<string, string>> = {
  en: "English",
  zh: "中文",
  de: "Deutsch",
  es: "Español",
  ru: "Русский",
  ko: "한국어",
  fr: "Français",
  ja: "日本語",
  pt: "Português",
  tr: "Türkçe",
  pl: "Polski",
  ca: "Català",
  nl: "Nederlands",
  ar: "العربية",
  sv: "Svenska",
  it: "Italiano",
  id: "Bahasa Indonesia",
  hi: "हिन्दी",
  fi: "Suomi",
  vi: "Tiếng Việt",
  he: "עברית",
  uk: "Українська",
  el: "Ελληνικά",
  ms: "Bahasa Melayu",
  cs: "Čeština",
  ro: "Română",
  da: "Dansk",
  hu: "Magyar",
  ta: "தமிழ்",
  no: "Norsk",
  th: "ไทย",
  ur: "اردو",
  hr: "Hrvatski",
  bg: "Български",
  lt: "Lietuvių",
  la: "Latina",
  mi: "Māori",
  ml: "മലയാളം",
  cy: "Cymraeg",
  sk: "Slovenčina",
  te: "తెలుగు",
  fa: "فارسی",
  lv: "Latviešu",
  bn: "বাংলা",
  sr: "Српски",
  az: "Azərbaycan",
  sl: "Slovenščina",
  kn: "ಕನ್ನಡ",
  et: "Eesti",
  mk: "Македонски",
  br: "Brezhoneg",
  eu: "Euskara",
  is: "Íslenska",
  hy: "Հայերեն",
  ne: "नेपाली",
  mn: "Монгол",
  bs: "Bosanski",
  kk: "Қазақша",
  sq: "Shqip",
  sw: "Kiswahili",
  gl: "Galego",
  mr: "मराठी",
  pa: "ਪੰਜਾਬੀ",
  si: "සිංහල",
  km: "ខ្មែរ",
  sn: "Shona",
  yo: "Yorùbá",
  so: "Soomaali",
  af: "Afrikaans",
  oc: "Occitan",
  ka: "ქართული",
  be: "Беларуская",
  tg: "Тоҷикӣ",
  sd: "سنڌي",
  gu: "ગુજરાતી",
  am: "አማርኛ",
  yi: "ייִדיש",
  lo: "ລາວ",
  uz: "Oʻzbek",
  fo: "Føroyskt",
  ht: "Kreyòl Ayisyen",
  ps: "پښتو",
  tk: "Türkmen",
  nn: "Nynorsk",
  mt: "Malti",
  sa: "संस्कृतम्",
  lb: "Lëtzebuergesch",
  my: "မြန်မာ",
  bo: "བོད་སྐད་",
  tl: "Tagalog",
  mg: "Malagasy",
  as: "অসমীয়া",
  tt: "Татар",
  haw: "ʻŌlelo Hawaiʻi",
  ln: "Lingála",
  ha: "Hausa",
  ba: "Башҡорт",
  jw: "Basa Jawa",
  su: "Basa Sunda",
  yue: "粵語",
};

const REGIONAL_NAMES: Readonly<Record<string, string>> = {
  "zh-TW": "中文 (台灣)",
  "zh-HK": "中文 (香港)",
  "zh-CN": "中文 (简体)",
  "pt-PT": "Português (Portugal)",
  "pt-BR": "Português (Brasil)",
};

const LEADING_CODES = ["auto", "en", "es", "de", "zh", "zh-TW", "zh-HK", "zh-CN", "ru", "ko", "fr", "ja", "pt", "pt-PT", "pt-BR"];

/** The selectable dictation languages (106 codes, in menu order) with their names. */
export const dictationLanguageOptions: ReadonlyArray<{ code: string; name: string }> = [
  ...LEADING_CODES,
  ...Object.keys(dictationLanguageNames).filter((code) => !LEADING_CODES.includes(code)),
].map((code) => ({ code, name: code === "auto" ? "Auto-detect" : (REGIONAL_NAMES[code] ?? dictationLanguageNames[code]) }));

const DICTATION_CODES = new Set(dictationLanguageOptions.map((o) => o.code));

/** The pseudo-code of the menus that stands for the keyboard's current language. */
export const KEYBOARD_LAYOUT_CODE = "keyboard-layout";

const INTERFACE_LOCALE_NAMES: Readonly<Record<string, string>> = {
  en: "English",
  es: "Español",
  fr: "Français",
  de: "Deutsch",
  pt: "Português",
  "pt-BR": "Português (Brasil)",
  it: "Italiano",
  "zh-TW": "中文 (台灣)",
  "zh-CN": "中文 (简体)",
  ko: "한국어",
};

const own = (table: Readonly<Record<string, string>>, key: string) =>
  Object.prototype.hasOwnProperty.call(table, key) ? table[key] : undefined;

/** "zh-TW" → "中文", "pt-BR" → "Português", "auto" → "auto". */
export function languageDisplayName(code: string): string {
  return own(dictationLanguageNames, code.split("-")[0]) ?? own(INTERFACE_LOCALE_NAMES, code) ?? code;
}

export function isDictationLanguage(code: string): boolean {
  return DICTATION_CODES.has(code);
}

/** A listed code as it is, else its base when listed; fails with "Unsupported dictation language: " + code. */
export function normaliseDictationLanguage(code: string): string {
  if (DICTATION_CODES.has(code)) return code;
  const base = code.split("-")[0];
  if (DICTATION_CODES.has(base)) return base;
  throw new Error(`Unsupported dictation language: ${code}`);
}
