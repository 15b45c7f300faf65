// The server's settings: command-line flags, else environment variables, else development
// defaults. The built-in key pair is for a server that only ever listens on 127.0.0.1.
export const DEV_API_KEY = 'devkey';
export const DEV_API_SECRET = 'quorvane-roomserver-loopback-dev-secret';

const FLAGS = {
  '--port': { key: 'port', env: 'QUORVANE_ROOMSERVER_PORT' },
  '--api-key': { key: 'apiKey', env: 'QUORVANE_ROOMSERVER_API_KEY' },
  '--api-secret': { key: 'apiSecret', env: 'QUORVANE_ROOMSERVER_API_SECRET' },
  '--resume-window-ms': { key: 'resumeWindowMs', env: 'QUORVANE_ROOMSERVER_RESUME_WINDOW_MS' },
};
const SWITCHES = {
  '--enable-test-api': { key: 'enableTestApi', env: 'QUORVANE_ROOMSERVER_TEST_API' },
  '--stop-on-stdin-close': { key: 'stopOnStdinClose', env: 'QUORVANE_ROOMSERVER_STOP_ON_STDIN_CLOSE' },
  '--publisher-primary': { key: 'publisherPrimary', env: 'QUORVANE_ROOMSERVER_PUBLISHER_PRIMARY' },
};

export const USAGE = `usage: quorvane-roomserver [--port N] [--api-key KEY] [--api-secret SECRET]
                           [--resume-window-ms MS] [--enable-test-api] [--stop-on-stdin-close]
                           [--publisher-primary]`;

export class SettingsError extends Error {}

function parseInteger(text, name, min, max) {
  if (!/^\d+$/.test(text)) throw new SettingsError(`${name} must be a whole number, got "${text}"`);
  const value = Number(text);
  if (value < min || value > max) throw new SettingsError(`${name} must be between ${min} and ${max}`);
  return value;
}

export function readSettings(argv, env) {
  const raw = {};
  for (const { key, env: name } of Object.values(FLAGS)) {
    if (env[name] !== undefined && env[name] !== '') raw[key] = env[name];
  }
  for (const { key, env: name } of Object.values(SWITCHES)) {
    raw[key] = env[name] === '1' || env[name] === 'true';
  }
  for (let i = 0; i < argv.length; i += 1) {
    const arg = argv[i];
    const [flag, inline] = arg.includes('=') ? [arg.slice(0, arg.indexOf('=')), arg.slice(arg.indexOf('=') + 1)] : [arg, undefined];
    if (SWITCHES[flag] && inline === undefined) {
      raw[SWITCHES[flag].key] = true;
    } else if (FLAGS[flag]) {
      const value = inline ?? argv[++i];
      if (value === undefined) throw new SettingsError(`${flag} needs a value`);
      raw[FLAGS[flag].key] = value;
    } else {
      throw new SettingsError(`unknown argument "${arg}"`);
    }
  }
  const apiKey = raw.apiKey ?? DEV_API_KEY;
  const apiSecret = raw.apiSecret ?? DEV_API_SECRET;
  if (apiKey.length === 0 || apiSecret.length === 0) throw new SettingsError('the API key and secret must not be empty');
  return {
    host: '127.0.0.1',
    port: raw.port === undefined ? 7880 : parseInteger(raw.port, 'the port', 0, 65535),
    apiKey,
    apiSecret,
    resumeWindowMs: raw.resumeWindowMs === undefined ? 20000 : parseInteger(raw.resumeWindowMs, 'the resume window', 1, 3600000),
    enableTestApi: raw.enableTestApi,
    stopOnStdinClose: raw.stopOnStdinClose,
    publisherPrimary: raw.publisherPrimary,
  };
}
