#!/usr/bin/env node
// quorvane-roomserver: a LiveKit-protocol room server on 127.0.0.1 for development and tests.
import { RoomServer } from './RoomServer.mjs';
import { SettingsError, USAGE, readSettings } from './Settings.mjs';

let settings;
try {
  settings = readSettings(process.argv.slice(2), process.env);
} catch (error) {
  if (!(error instanceof SettingsError)) throw error;
  process.stderr.write(`roomserver: ${error.message}\n${USAGE}\n`);
  process.exit(2);
}

// A fault inside the WebRTC stack ends one participant's media, not every room on the server.
process.on('uncaughtException', (error) => {
  process.stderr.write(`roomserver: uncaught exception: ${error.stack ?? error}\n`);
});
process.on('unhandledRejection', (error) => {
  process.stderr.write(`roomserver: uncaught rejection: ${error?.stack ?? error}\n`);
});

const server = new RoomServer(settings);
let port;
try {
  port = await server.listen();
} catch (error) {
  process.stderr.write(`roomserver: cannot listen on ${settings.host}:${settings.port}: ${error.message}\n`);
  process.exit(1);
}
process.stdout.write(`roomserver: listening on ws://${settings.host}:${port}\n`);

// Longer than the server's own grace for closing handshakes: this only ends a stop that hangs.
const STOP_DEADLINE_MS = 3000;
let stopping = false;
const stop = async () => {
  if (stopping) return;
  stopping = true;
  setTimeout(() => {
    process.stderr.write(`roomserver: did not stop within ${STOP_DEADLINE_MS} ms; exiting anyway\n`);
    process.exit(1);
  }, STOP_DEADLINE_MS).unref();
  try {
    await server.stop();
  } catch (error) {
    process.stderr.write(`roomserver: stopping failed: ${error.stack ?? error}\n`);
    process.exit(1);
  }
  process.exit(0);
};
process.on('SIGTERM', stop);
process.on('SIGINT', stop);
// A parent that holds the other end of stdin takes the server down with it, however it ends.
if (settings.stopOnStdinClose) {
  process.stdin.on('end', stop).on('close', stop).resume();
}
