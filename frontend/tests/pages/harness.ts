// The page-test rig: a tiny static server for dist/ on 127.0.0.1 (answering unknown paths with the host
// page, as the shell does), a headless chromium with a fresh profile, and a fake shell in every page.
import { createReadStream, existsSync, mkdirSync, mkdtempSync, rmSync, statSync } from "node:fs";
import { createServer, type Server } from "node:http";
import { tmpdir } from "node:os";
import { extname, join, normalize, resolve } from "node:path";
import { chromium, type BrowserContext, type Page } from "playwright-core";
import { FRESH_INSTALL, installFakeIpc, type FakeIpcOptions, type InvokeRecord } from "../../src/test/fakeIpc";

const FRONTEND = resolve(__dirname, "../..");
export const DIST = join(FRONTEND, "dist");
export const ARTIFACTS = join(FRONTEND, "test-artifacts");
/** Where the page tests keep their pictures of pages and dialogs. */
export const PAGE_ARTIFACTS = join(ARTIFACTS, "pages");
/** The main window's size. */
export const MAIN_WINDOW = { width: 900, height: 610 } as const;
export type ColorScheme = "dark" | "light";
export const SCHEMES: readonly ColorScheme[] = ["dark", "light"];
const CHROMIUM = process.env.CHROMIUM_PATH ?? "/usr/bin/chromium";

const TYPES: Record<string, string> = {
  ".html": "text/html",
  ".js": "text/javascript",
  ".css": "text/css",
  ".svg": "image/svg+xml",
  ".woff": "application/font-woff",
  ".woff2": "application/font-woff",
};

export function startStaticServer(root: string): Promise<{ server: Server; origin: string }> {
  const server = createServer((request, response) => {
    const path = decodeURIComponent(new URL(request.url ?? "/", "http://x").pathname);
    let file = normalize(join(root, path));
    if (!file.startsWith(root) || !existsSync(file) || statSync(file).isDirectory()) file = join(root, "index.html");
    response.writeHead(200, { "Content-Type": TYPES[extname(file)] ?? "application/octet-stream" });
    createReadStream(file).pipe(response);
  });
  return new Promise((done) =>
    server.listen(0, "127.0.0.1", () => {
      const address = server.address();
      done({ server, origin: `http://127.0.0.1:${typeof address === "object" && address ? address.port : 0}` });
    }),
  );
}

export interface Rig {
  origin: string;
  context: BrowserContext;
  close(): Promise<void>;
}

export interface RigOptions {
  /** The browser's language (navigator.language and Accept-Language), e.g. "de-DE"; Chromium's own by default. */
  locale?: string;
}

/** Chromium on the built bundle, or on another built folder (a test entry). */
export async function startRig(root: string = DIST, options: RigOptions = {}): Promise<Rig> {
  if (!existsSync(join(root, "index.html"))) throw new Error(`no built bundle in ${root}: run npm run build first`);
  const { server, origin } = await startStaticServer(root);
  const profile = mkdtempSync(join(tmpdir(), "qorda-chromium-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    timeout: 30_000,
    viewport: { width: 1280, height: 800 },
    ...(options.locale ? { locale: options.locale } : {}),
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
  // Nothing but this machine's loopback servers may be reached: ours and the tests' fake services.
  await context.route(/.*/, (route) => (route.request().url().startsWith("http://127.0.0.1:") ? route.continue() : route.abort()));
  return {
    origin,
    context,
    async close() {
      await context.close();
      await new Promise((done) => server.close(done));
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

/** One window of the application in a page, with helpers named after what a person does. */
export class AppPage {
  constructor(
    readonly page: Page,
    readonly origin: string,
  ) {}

  static async open(rig: Rig, path: string, options: FakeIpcOptions & { scheme?: ColorScheme; size?: { width: number; height: number } } = {}): Promise<AppPage> {
    const page = await rig.context.newPage();
    if (options.size) await page.setViewportSize(options.size);
    if (options.scheme) await page.emulateMedia({ colorScheme: options.scheme });
    const fake = { windowLabel: "main", ...options, answers: { ...FRESH_INSTALL, ...(options.answers ?? {}) } };
    await page.addInitScript({ content: `(${installFakeIpc.toString()})(window, ${JSON.stringify(fake)});` });
    const app = new AppPage(page, rig.origin);
    app.errors = [];
    page.on("pageerror", (error) => app.errors.push(error.message));
    await page.goto(rig.origin + path);
    // Each window's view comes in its own chunk, loaded after the page's load event: wait until it has drawn.
    // A test entry without the view's root (the session and client rigs) has nothing to wait for.
    await page.waitForFunction(
      () => {
        const root = document.getElementById("root");
        return !root || root.childElementCount > 0;
      },
      undefined,
      { timeout: 20_000 },
    );
    return app;
  }

  errors: string[] = [];

  path(): string {
    const url = new URL(this.page.url());
    return url.pathname + url.search;
  }

  async calls(command?: string): Promise<InvokeRecord[]> {
    const all = await this.page.evaluate(() => (window as unknown as { __QORDA_IPC__: { calls: unknown[] } }).__QORDA_IPC__.calls);
    return (all as InvokeRecord[]).filter((c) => command === undefined || c.command === command);
  }

  heading() {
    return this.page.getByRole("heading", { level: 1 });
  }

  navigation() {
    return this.page.getByRole("navigation", { name: "Side navigation" });
  }

  async openNavEntry(label: string): Promise<void> {
    await this.navigation().getByRole("button", { name: label }).click();
  }

  /** Waits until the page has drawn: fonts loaded, no animation frame pending for a moment. */
  async settled(): Promise<void> {
    await this.page.evaluate(() => document.fonts.ready.then(() => undefined));
    await this.page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    await this.page.waitForTimeout(250);
  }

  /** Keeps a picture of the page under test-artifacts/pages/ as <name>-<scheme>.png. */
  async pageShot(name: string, scheme: ColorScheme): Promise<string> {
    await this.settled();
    mkdirSync(PAGE_ARTIFACTS, { recursive: true });
    const file = join(PAGE_ARTIFACTS, `${name}-${scheme}.png`);
    await this.page.screenshot({ path: file });
    return file;
  }

  async screenshot(name: string): Promise<string> {
    mkdirSync(ARTIFACTS, { recursive: true });
    const file = join(ARTIFACTS, name);
    await this.page.screenshot({ path: file });
    return file;
  }
}

/**
 * A page or dialog of the built bundle at the main window's size, in the dark and the light scheme, over a
 * fake shell with the given answers (the stored state the page loads): `prepare` brings the page to what
 * is to be seen (opens a dialog, fills a field) and may check it; each picture is kept as
 * test-artifacts/pages/<name>-dark.png and <name>-light.png. Answers the pictures' paths.
 */
export async function shootPage(
  rig: Rig,
  path: string,
  name: string,
  options: FakeIpcOptions & { prepare?: (app: AppPage) => Promise<void> } = {},
): Promise<string[]> {
  const files: string[] = [];
  for (const scheme of SCHEMES) {
    const app = await AppPage.open(rig, path, { ...options, scheme, size: MAIN_WINDOW });
    try {
      await options.prepare?.(app);
      files.push(await app.pageShot(name, scheme));
      if (app.errors.length) throw new Error(`${name} (${scheme}) raised: ${app.errors.join("; ")}`);
    } finally {
      await app.page.close();
    }
  }
  return files;
}
