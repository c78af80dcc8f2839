// The front end's import rules: which folder may import which. Only these rules are checked here; the
// type checker and the tests hold the rest.
//
// Sources are parsed by Babel's TypeScript syntax: the typescript-eslint parser needs the TypeScript 6
// compiler API, which the TypeScript 7 compiler of this project no longer ships.
import { readdirSync } from "node:fs";
import babelParser from "@babel/eslint-parser";
import importX from "eslint-plugin-import-x";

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

const SHARED_LAYERS = ["bridge", "state", "repos", "i18n", "types", "utils"];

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

// A zone forbids the files of its `target` to import from its `from`.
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

// The bridge is the lowest of them: besides its own modules it raises notices, nothing more (its tests may
// look further).
const BRIDGE = "The bridge does not depend on the layers above it.";
const bridgeZones = [
  { target: "./src/bridge/**", from: "./src/repos", message: BRIDGE },
  { target: "./src/bridge/**", from: "./src/i18n", message: BRIDGE },
  { target: "./src/bridge/**", from: "./src/state", except: ["./notices.ts"], message: BRIDGE },
];

// One zone for the globs and one per plain path: the plugin takes no mix of the two in one zone.
const TEST_CODE = "Production code does not import test code.";
const isGlob = (path) => /[*{]/.test(path);
const testCodeZones = [
  { target: "./src/**", from: TEST_FILES.filter(isGlob).map((glob) => `./${glob}`), message: TEST_CODE },
  ...TEST_FILES.filter((path) => !isGlob(path)).map((path) => ({ target: "./src/**", from: `./${path}`, message: TEST_CODE })),
];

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
    plugins: { "import-x": importX },
    settings: { "import-x/resolver": { node: { extensions: [".ts", ".tsx", ".js", ".json"] } } },
    // Directives in the sources may name rules that editors run; this check runs only its own.
    linterOptions: { reportUnusedDisableDirectives: "off" },
  },
  {
    files: ["src/**/*.{ts,tsx}", "tests/**/*.ts"],
    ignores: ["src/state/**"],
    rules: { "no-restricted-imports": ["error", storeImports] },
  },
  {
    files: ["src/**/*.{ts,tsx}"],
    rules: {
      // An import that cannot be resolved would slip past the path rules.
      "import-x/no-unresolved": "error",
      "import-x/no-restricted-paths": ["error", { zones: layerZones }],
    },
  },
  {
    files: ["src/**/*.{ts,tsx}"],
    ignores: TEST_FILES,
    rules: { "import-x/no-restricted-paths": ["error", { zones: [...layerZones, ...bridgeZones, ...testCodeZones] }] },
  },
];
