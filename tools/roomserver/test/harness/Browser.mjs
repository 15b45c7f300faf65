// Headless Chromium from the system (no browser download) with the flags WebRTC on loopback
// needs, and a tiny page server on 127.0.0.1 that loads livekit-client from node_modules.
// launchChromium() and serveFiles() are the same for other pages, with their own flags and files.
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { chromium } from 'playwright-core';

const require = createRequire(import.meta.url);
const WAIT_MS = 20000;

const CHROMIUM_ARGS = [
  '--headless',
  '--disable-gpu',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--autoplay-policy=no-user-gesture-required',
  // Without both, Chromium gathers no usable candidate on loopback.
  '--allow-loopback-in-peer-connection',
  '--disable-features=WebRtcHideLocalIpsWithMdns',
  // A test pattern camera and a beeping microphone, granted without asking.
  '--use-fake-device-for-media-stream',
  '--use-fake-ui-for-media-stream',
];

function chromiumPath() {
  for (const name of ['chromium', 'chromium-browser']) {
    try {
      return execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim();
    } catch {
      // try the next name
    }
  }
  throw new Error('no chromium on PATH; scripts/bootstrap installs it');
}

// Playwright gives every launch a fresh temporary --user-data-dir.
export function launchChromium(args) {
  return chromium.launch({
    executablePath: chromiumPath(),
    args,
    chromiumSandbox: process.getuid?.() !== 0,
    timeout: WAIT_MS,
  });
}

// A server on 127.0.0.1 of `files`, path -> [content type, body]; anything else is not found.
export function serveFiles(files) {
  const server = createServer((request, response) => {
    const file = files[new URL(request.url, 'http://127.0.0.1').pathname];
    if (!file) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'Content-Type': file[0] }).end(file[1]);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

function servePage() {
  return serveFiles({
    '/': ['text/html', '<!doctype html><meta charset="utf-8"><title>peer</title>' +
      '<script src="/livekit-client.umd.js"></script><script src="/peer-page.js"></script>'],
    '/livekit-client.umd.js': ['text/javascript', readFileSync(require.resolve('livekit-client'))],
    '/peer-page.js': ['text/javascript', readFileSync(new URL('./peer-page.js', import.meta.url))],
  });
}

export class PeerBrowser {
  static async launch() {
    const pageServer = await servePage();
    const browser = await launchChromium(CHROMIUM_ARGS);
    return new PeerBrowser(browser, pageServer);
  }

  constructor(browser, pageServer) {
    this.browser = browser;
    this.pageServer = pageServer;
    this.pageUrl = `http://127.0.0.1:${pageServer.address().port}/`;
  }

  // A new peer in its own browser context, as independent as a second browser.
  async openPeer(label) {
    const context = await this.browser.newContext();
    const page = await context.newPage();
    page.setDefaultTimeout(WAIT_MS);
    await page.goto(this.pageUrl);
    return new Peer(label, context, page);
  }

  async close() {
    await this.browser.close();
    await new Promise((resolve) => this.pageServer.close(resolve));
  }
}

export class Peer {
  constructor(label, context, page) {
    this.label = label;
    this.context = context;
    this.page = page;
  }

  // Calls window.peer[method](...args) in the page.
  call(method, ...args) {
    return this.page.evaluate(([m, a]) => window.peer[m](...a), [method, args]);
  }

  async connect(url, token, options) {
    const result = await this.call('connect', url, token, options);
    if (result.error && !options?.expectFailure) throw new Error(`${this.label} could not connect: ${result.error}`);
    return result;
  }

  // The first recorded event of `type` whose fields include `match`, waiting for it if need be.
  // A wait that times out names what did arrive of that type.
  async waitForEvent(type, match = {}, timeout = WAIT_MS) {
    try {
      const handle = await this.page.waitForFunction(
        ([t, m]) => window.peer.events.find((e) => e.type === t && Object.entries(m).every(([k, v]) => JSON.stringify(e[k]) === JSON.stringify(v))),
        [type, match],
        { timeout, polling: 50 },
      );
      return await handle.jsonValue();
    } catch (error) {
      const seen = await this.events(type).catch(() => 'unavailable');
      throw new Error(`${this.label}: no ${type} event with ${JSON.stringify(match)}; ${type} events: ${JSON.stringify(seen)}`, { cause: error });
    }
  }

  events(type) {
    return this.page.evaluate((t) => window.peer.events.filter((e) => e.type === t), type);
  }

  async waitUntil(fn, arg, timeout = WAIT_MS) {
    const handle = await this.page.waitForFunction(fn, arg, { timeout, polling: 100 });
    return handle.jsonValue();
  }

  // Calls window.peer[method](...args) until check(result) holds, and returns that result: for
  // what the page can only be asked, such as statistics.
  async callUntil(method, args, check, timeout = WAIT_MS) {
    const deadline = Date.now() + timeout;
    for (;;) {
      const result = await this.call(method, ...args);
      if (check(result)) return result;
      if (Date.now() > deadline) throw new Error(`${this.label}: ${method} never got there; last: ${JSON.stringify(result)}`);
      await new Promise((resolve) => setTimeout(resolve, 200));
    }
  }

  // The inbound statistics of a subscribed track once check(stats) holds.
  inboundWhen(trackSid, check, timeout) {
    return this.callUntil('inboundStats', [trackSid], (stats) => stats !== null && check(stats), timeout);
  }

  async close() {
    await this.call('disconnect').catch(() => {});
    await this.context.close();
  }
}
