// Starts the room server as its own process on a free port and stops it with SIGTERM.
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { fileURLToPath } from 'node:url';
import { signToken } from '../../src/AccessToken.mjs';

const MAIN = fileURLToPath(new URL('../../src/main.mjs', import.meta.url));
const START_TIMEOUT_MS = 10000;
const STOP_TIMEOUT_MS = 5000;

export const TEST_KEYS = { apiKey: 'test-key', apiSecret: 'test-secret-used-by-the-roomserver-tests' };

export class RoomServerProcess {
  static async start({ testApi = true } = {}) {
    const args = [MAIN, '--port', '0', '--stop-on-stdin-close', ...(testApi ? ['--enable-test-api'] : [])];
    const child = spawn(process.execPath, args, {
      env: {
        ...process.env,
        QUORVANE_ROOMSERVER_API_KEY: TEST_KEYS.apiKey,
        QUORVANE_ROOMSERVER_API_SECRET: TEST_KEYS.apiSecret,
      },
      // stdin stays open for the server's life: if this process dies, the server stops too.
      stdio: ['pipe', 'pipe', 'pipe'],
    });
    const server = new RoomServerProcess(child);
    server.url = await server.waitForListening();
    return server;
  }

  constructor(child) {
    this.child = child;
    this.stderr = '';
    this.lineWaits = new Set();
    child.stderr.on('data', (chunk) => {
      this.stderr += chunk;
      for (const wait of this.lineWaits) wait();
    });
  }

  // Resolves once a line of the server's log (its standard error) matches `pattern`, seen before
  // the call or after.
  waitForLine(pattern, timeoutMs = 5000) {
    return new Promise((resolve, reject) => {
      const check = () => {
        if (!new RegExp(pattern.source, 'm').test(this.stderr)) return;
        this.lineWaits.delete(check);
        clearTimeout(timer);
        resolve();
      };
      const timer = setTimeout(() => {
        this.lineWaits.delete(check);
        reject(new Error(`no server log line matched ${pattern}`));
      }, timeoutMs);
      this.lineWaits.add(check);
      check();
    });
  }

  waitForListening() {
    return new Promise((resolve, reject) => {
      let stdout = '';
      const timer = setTimeout(() => reject(new Error(`room server did not start: ${this.stderr}`)), START_TIMEOUT_MS);
      this.child.stdout.on('data', (chunk) => {
        stdout += chunk;
        const match = /^roomserver: listening on (ws:\/\/127\.0\.0\.1:\d+)$/m.exec(stdout);
        if (match) {
          clearTimeout(timer);
          resolve(match[1]);
        }
      });
      this.child.once('exit', (code) => {
        clearTimeout(timer);
        reject(new Error(`room server exited with ${code}: ${this.stderr}`));
      });
    });
  }

  get httpUrl() {
    return this.url.replace(/^ws:/, 'http:');
  }

  joinToken(room, identity, { name, metadata, attributes, grant = {} } = {}) {
    return signToken({ sub: identity, name, metadata, attributes, video: { room, roomJoin: true, canUpdateOwnMetadata: true, ...grant } }, TEST_KEYS);
  }

  adminToken(room) {
    return signToken({ sub: 'backend', video: { room, roomAdmin: true } }, TEST_KEYS);
  }

  // A POST as the business side makes it; returns { status, body }.
  async post(path, body, token) {
    const response = await fetch(`${this.httpUrl}${path}`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', ...(token ? { Authorization: `Bearer ${token}` } : {}) },
      body: JSON.stringify(body),
      signal: AbortSignal.timeout(5000),
    });
    const text = await response.text();
    return { status: response.status, body: text ? JSON.parse(text) : null };
  }

  roomService(method, body) {
    return this.post(`/twirp/livekit.RoomService/${method}`, body, this.adminToken(body.room));
  }

  // A call of the test API, e.g. testCall('dropSocket', { room, identity }).
  testCall(name, body) {
    return this.post(`/__test/${name}`, body, this.adminToken(body.room));
  }

  // SIGTERM, then the exit code; a server that hangs is killed and reported.
  async stop() {
    if (this.child.exitCode !== null) return this.child.exitCode;
    const exited = once(this.child, 'exit');
    this.child.kill('SIGTERM');
    const timer = setTimeout(() => this.child.kill('SIGKILL'), STOP_TIMEOUT_MS);
    const [code, signal] = await exited;
    clearTimeout(timer);
    return signal ? signal : code;
  }
}
