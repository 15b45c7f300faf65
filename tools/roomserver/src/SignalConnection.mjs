// A participant's signalling WebSocket: binary protobuf SignalRequest in, SignalResponse out.
import { SignalRequest, SignalResponse } from '@livekit/protocol';

export class SignalConnection {
  // onRequest(request) for every well-formed request; onClose() once, when the socket is gone
  // for any reason other than close() or terminate() from this side.
  constructor(socket, { onRequest, onClose, log }) {
    this.socket = socket;
    this.detached = false;
    socket.on('message', (data, isBinary) => {
      if (!isBinary) {
        log('text signalling frames are not supported; closing');
        this.close(1003, 'binary protobuf signalling only');
        return;
      }
      let request;
      try {
        request = SignalRequest.fromBinary(new Uint8Array(data));
      } catch (error) {
        log(`malformed signal request dropped: ${error.message}`);
        return;
      }
      try {
        onRequest(request);
      } catch (error) {
        log(`signal request ${request.message.case} failed: ${error.stack ?? error}`);
      }
    });
    socket.on('close', () => {
      if (!this.detached) onClose();
    });
    socket.on('error', (error) => log(`signal socket error: ${error.message}`));
  }

  get isOpen() {
    return this.socket.readyState === this.socket.OPEN;
  }

  send(kind, value) {
    if (!this.isOpen) return false;
    this.socket.send(new SignalResponse({ message: { case: kind, value } }).toBinary());
    return true;
  }

  // Ends the socket from this side; onClose is not called.
  close(code = 1000, reason = '') {
    this.detached = true;
    this.socket.close(code, reason);
  }

  // Drops the socket without a closing handshake, as a broken network would; onClose is called.
  drop() {
    this.socket.terminate();
  }
}
