// The front end's import rules: which folder may import which. Only these rules are checked here; the
// type checker and the tests hold the rest.
//
// Sources are parsed by Babel's TypeScript syntax: the typescript-eslint parser needs the TypeScript 6
// compiler API, which the TypeScript 7 compiler of this project no longer ships.
import { readdirSync } from "node:fs";
import { relative, sep } from "node:path";
import { fileURLToPath } from "node:url";
import babelParser from "@babel/eslint-parser";
import importX from "eslint-plugin-import-x";

const HERE = fileURLToPath(new URL(".", import.meta.url));

const featureNames = readdirSync(new URL("./src/features", import.meta.url), { withFileTypes: true })
  .filter((entry) => entry.isDirectory())
  .map((entry) => entry.name);

// Test files and the helpers only tests use; production code never imports them.
const TEST_FILES = [
  "src/**/*.test.{ts,tsx}",
  "src/test/**",
  "src/**/testSupport.ts",
  "src/**/testState.ts",
  "src/state/testing.ts",
  "tests/**",
];

// The shared layers, below every feature; src/kit holds the parts the pages share.
const SHARED_LAYERS = ["bridge", "state", "repos", "i18n", "types", "utils", "kit"];

// The features' floors, from the bottom. A feature imports only features on floors below its own, never one
// on its own floor or above; every folder in src/features sits on one (its tests may look further).
const FLOORS = [
  ["apiKeys", "appTargets", "enterprise", "toast", "user", "windows"],
  ["agentApi", "language", "remote", "tones"],
  ["hotkeys", "llm"],
  // The assistant's run loop, tools and permissions: used by the dictation controller, the pill's panel
  // and the chats page.
  ["assistant"],
  ["pill", "stt"],
  ["dictation", "overlays"],
  // The main window's pages, one folder each. A page uses the features below and the shared layers (src/kit
  // among them); pages do not import each other: what two pages share goes one floor lower.
  ["history", "tonesPage", "vocabulary", "shortcuts", "providers", "multiDevice", "login", "chats", "updates"],
  // Pages made partly of other pages' parts: home shows history rows; settings, onboarding and the
  // speech-to-text pages use the shortcut fields, the microphone choice and the provider forms.
  ["home", "settings", "speechPages", "onboarding"],
  // The entry's windows and routes.
  ["app"],
];
const PLACED = new Set(FLOORS.flat());

const STORE_LIBRARY = "The store library is used by src/state only; use its actions and hooks.";

/** What every source outside the store keeps to. */
const storeImports = {
  paths: [
    { name: "zustand", message: STORE_LIBRARY },
    { name: "zustand/vanilla", message: STORE_LIBRARY },
    { name: "immer", message: STORE_LIBRARY },
  ],
  patterns: [
    {
      group: ["**/state/store"],
      importNames: ["updateState", "StateDraft", "createClientStore"],
      message: "The store changes only through the actions of the concern's module in src/state (tests arrange state with state/testing).",
    },
  ],
};

// The providers' client libraries are most of the main window's code and a dictation with local
// transcription uses none of them: production code loads them on first use through
// src/utils/providerLibraries.ts and imports only their types (tests may import them as they like).
const PROVIDER_LIBRARIES = ["openai", "groq-sdk", "@anthropic-ai/sdk", "@google/genai", "microsoft-cognitiveservices-speech-sdk"];
const LOADED_ON_USE =
  "The providers' client libraries are loaded on first use (src/utils/providerLibraries.ts); import only their types here (`import type`).";
const providerLibraryImports = {
  paths: PROVIDER_LIBRARIES.map((name) => ({ name, allowTypeImports: true, message: LOADED_ON_USE })),
  patterns: [{ group: PROVIDER_LIBRARIES.map((name) => `${name}/*`), allowTypeImports: true, message: LOADED_ON_USE }],
};
const withProviderLibraries = (rules) => ({
  paths: [...(rules.paths ?? []), ...providerLibraryImports.paths],
  patterns: [...(rules.patterns ?? []), ...providerLibraryImports.patterns],
});

// A zone forbids the files of its `target` to import from its `from`; paths are taken from this folder
// (the rule would take them from the working directory).
const layerZones = [
  // A feature uses another feature through its top-level modules, never through its subfolders.
  ...featureNames.map((name) => ({
    target: `./src/features/${name}/**`,
    from: featureNames.filter((other) => other !== name).map((other) => `./src/features/${other}/*/**`),
    message: "Use the other feature's top-level modules, not its internals.",
  })),
  // The shared layers sit below the features and the entry.
  ...SHARED_LAYERS.flatMap((layer) =>
    ["./src/features", "./src/App.tsx", "./src/main.tsx"].map((from) => ({
      target: `./src/${layer}/**`,
      from,
      message: "The shared layers do not depend on features or on the entry.",
    })),
  ),
];

// The bridge is the lowest of them: besides its own modules it may raise notices, nothing more (its tests
// may look further).
const BRIDGE = "The bridge does not depend on the layers above it.";
const bridgeZones = [
  { target: "./src/bridge/**", from: "./src/repos", message: BRIDGE },
  { target: "./src/bridge/**", from: "./src/i18n", message: BRIDGE },
  { target: "./src/bridge/**", from: "./src/kit", message: BRIDGE },
  { target: "./src/bridge/**", from: "./src/state", except: ["./notices.ts"], message: BRIDGE },
];

// One zone for the globs and one per plain path: the plugin takes no mix of the two in one zone.
const TEST_CODE = "Production code does not import test code.";
const isGlob = (path) => /[*{]/.test(path);
const testCodeZones = [
  { target: "./src/**", from: TEST_FILES.filter(isGlob).map((glob) => `./${glob}`), message: TEST_CODE },
  ...TEST_FILES.filter((path) => !isGlob(path)).map((path) => ({ target: "./src/**", from: `./${path}`, message: TEST_CODE })),
];

// A feature imports nothing on its own floor but itself, and nothing above.
const floorZones = FLOORS.flatMap((floor, level) =>
  floor.flatMap((name) => [
    {
      target: `./src/features/${name}/**`,
      from: floor.filter((other) => other !== name).map((other) => `./src/features/${other}`),
      message: "A feature does not import a feature on its own floor (eslint.config.js): what both use goes one floor lower.",
    },
    {
      target: `./src/features/${name}/**`,
      from: FLOORS.slice(level + 1).flat().map((other) => `./src/features/${other}`),
      message: "A feature imports only features on the floors below its own (eslint.config.js).",
    },
  ]),
).filter((zone) => zone.from.length > 0);

// Every file under src/features/<name>/ needs its feature on a floor.
const floorsPlugin = {
  rules: {
    placed: {
      meta: { type: "problem", schema: [] },
      create(context) {
        return {
          Program(node) {
            const name = /^src\/features\/([^/]+)\//.exec(relative(HERE, context.filename).split(sep).join("/"))?.[1];
            if (name !== undefined && !PLACED.has(name)) {
              context.report({ node, message: `The feature "${name}" is on no floor. Place the feature on a floor in eslint.config.js.` });
            }
          },
        };
      },
    },
  },
};

export default [
  { ignores: ["dist/**", "node_modules/**", "test-artifacts/**"] },
  {
    files: ["**/*.{ts,tsx,js}"],
    languageOptions: {
      parser: babelParser,
      parserOptions: {
        requireConfigFile: false,
        babelOptions: {
          babelrc: false,
          configFile: false,
          presets: [["@babel/preset-typescript", { isTSX: true, allExtensions: true }]],
        },
      },
    },
    plugins: { "import-x": importX, floors: floorsPlugin },
    settings: {
      "import-x/resolver": { node: { extensions: [".ts", ".tsx", ".js", ".json"] } },
      // The files the cycle check reads to follow imports.
      "import-x/extensions": [".ts", ".tsx", ".js"],
    },
    // Directives in the sources may name rules that editors run; this check runs only its own.
    linterOptions: { reportUnusedDisableDirectives: "off" },
  },
  {
    files: ["src/**/*.{ts,tsx}", "tests/**/*.ts"],
    ignores: ["src/state/**"],
    rules: { "no-restricted-imports": ["error", storeImports] },
  },
  // Production code: the same, and the providers' libraries for their types only (the store's own folder
  // keeps its library).
  {
    files: ["src/**/*.{ts,tsx}"],
    ignores: [...TEST_FILES, "src/state/**"],
    rules: { "no-restricted-imports": ["error", withProviderLibraries(storeImports)] },
  },
  {
    files: ["src/state/**/*.{ts,tsx}"],
    ignores: TEST_FILES,
    rules: { "no-restricted-imports": ["error", providerLibraryImports] },
  },
  {
    files: ["src/**/*.{ts,tsx}"],
    rules: {
      // An import that cannot be resolved would slip past the path rules.
      "import-x/no-unresolved": "error",
      // No module imports itself back through others, within a feature or across.
      "import-x/no-cycle": "error",
      "floors/placed": "error",
      "import-x/no-restricted-paths": ["error", { basePath: HERE, zones: layerZones }],
    },
  },
  {
    files: ["src/**/*.{ts,tsx}"],
    ignores: TEST_FILES,
    rules: { "import-x/no-restricted-paths": ["error", { basePath: HERE, zones: [...layerZones, ...floorZones, ...bridgeZones, ...testCodeZones] }] },
  },
];
