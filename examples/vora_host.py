"""Framing shared by the examples: host frames out, answer frames and pushes in.

Every multi-byte field is little-endian. A host frame is a 16-byte header and a
payload; answers come back as 0x00F1 (one answer asked by id), 0x00EF (the
standard answer) or 0x00F8 (push packets once the connection subscribed)."""
import os
import socket
import struct
import sys
import time

PORT = int(os.environ.get("VORA_TCP_PORT", "9999"))
HOST = os.environ.get("VORA_HOST", "127.0.0.1")

ANSWER_FRAME = 0x00F1     # the answer to a query 0x0001, its id inside (at most 1,536 answer bytes)
ANSWER_PACKET = 0x00F9    # a piece of a large answer, asked for with flags bit 6 (up to 65,000 bytes)
STANDARD_ANSWER = 0x00EF  # status of a command that asked for it (flags bit 2)
PUSH_PACKET = 0x00F8      # what a subscribed connection is told of changes
MAGIC = b"\xab\xab\xab\xab"

_open = []  # the connections not closed yet: run() closes them when the example ends


class Unexpected(Exception):
    """An answer that is not what the example expects: the example fails."""


def expect(condition, what):
    if not condition:
        raise Unexpected(what)


def frame(command, sub, payload=b"", answer_wanted=False, sn=1, large=False):
    """Header: command word, sub-command, whole length, unit 0, every unit (0xFFFF),
    flags (bit 2: send the standard answer; bit 6: a large answer, in 0x00F9 packets),
    texts in UTF-8, sequence number."""
    flags = (0x04 if answer_wanted else 0x00) | (0x40 if large else 0x00)
    return struct.pack("<HBHHHBBBHH", command, sub, 16 + len(payload), 0, 0xFFFF, flags, 1, 0, sn, 0) + payload


def query_payload(answer_id, request=b""):
    """Payload of the query 0x0001 00: the answer id at bytes 6-7; what the answer
    reads of its request (which cards, screens, ...) starts at byte 18."""
    payload = bytearray(40)
    struct.pack_into("<H", payload, 6, answer_id)
    payload[18:18 + len(request)] = request
    return bytes(payload)


def answer_header(answer):
    """(id, length) from the header every answer starts with (32 bytes for most answers)."""
    expect(len(answer) >= 8 and answer[:4] == MAGIC, f"no answer header in {answer[:8].hex()}")
    answer_id, length = struct.unpack_from("<HH", answer, 4)
    return answer_id, length


class Connection:
    """One host connection. The service closes a connection that sends nothing for 10 s,
    so one that waits sends a heartbeat (99 99 00 08 and four bytes) every few seconds."""

    HEARTBEAT_EVERY = 3.0

    def __init__(self, timeout=10.0):
        try:
            self.sock = socket.create_connection((HOST, PORT), timeout=timeout)
        except OSError as error:
            raise Unexpected(f"no service at {HOST}:{PORT} ({error.strerror or error}); the port is "
                             "VORA_TCP_PORT: source scripts/env of the run you started, or set it") from None
        self.sock.settimeout(timeout)
        self.pending = []
        self.sn = 0
        self.last_sent = time.monotonic()
        _open.append(self)

    def close(self, within=2.0):
        """End the connection as a host should: say that nothing more comes (the service
        logs an ordinary close and closes its end), reading what is still on its way until
        then. A socket closed with unread bytes in it (pushes, say) resets the connection,
        and the service logs that as an error on it."""
        if self in _open:
            _open.remove(self)
        try:
            self.sock.shutdown(socket.SHUT_WR)
            self.sock.settimeout(0.2)
            deadline = time.monotonic() + within
            while time.monotonic() < deadline:
                try:
                    if not self.sock.recv(65536):
                        break
                except socket.timeout:
                    continue
        except OSError:
            pass  # already gone: nothing left to end
        finally:
            self.sock.close()

    def send(self, command, sub, payload=b"", answer_wanted=False, large=False):
        self.sn = (self.sn + 1) & 0xFFFF
        self.sock.sendall(frame(command, sub, payload, answer_wanted, self.sn, large))
        self.last_sent = time.monotonic()
        return self.sn

    def heartbeat_when_due(self):
        if time.monotonic() - self.last_sent >= self.HEARTBEAT_EVERY:
            self.sock.sendall(b"\x99\x99\x00\x08\x00\x00\x00\x00")
            self.last_sent = time.monotonic()

    def _exactly(self, count):
        """`count` bytes. A time-out before the first byte is the caller's; once a frame has
        begun, its rest is waited for (up to 10 s) so that a frame is never cut."""
        data = b""
        while len(data) < count:
            try:
                chunk = self.sock.recv(count - len(data))
            except socket.timeout:
                if not data:
                    raise
                self.sock.settimeout(10.0)
                continue
            if not chunk:
                raise Unexpected("the service closed the connection")
            data += chunk
        return data

    def receive(self):
        """(command word, bytes after the 8-byte answer head) of the next frame;
        heartbeat answers (99 99 00 08 ...) are skipped."""
        while True:
            head = self._exactly(8)
            if head[:4] == b"\x99\x99\x00\x08":
                continue
            length = struct.unpack_from("<H", head, 3)[0]
            expect(length >= 8, f"frame length {length} under its own head")
            self.sock.settimeout(10.0)
            return struct.unpack_from("<H", head)[0], self._exactly(length - 8)

    def next_of(self, command, within=5.0):
        """The next frame of that command word; other frames are kept for later."""
        for i, (got, body) in enumerate(self.pending):
            if got == command:
                del self.pending[i]
                return body
        deadline = time.monotonic() + within
        while time.monotonic() < deadline:
            self.heartbeat_when_due()
            self.sock.settimeout(max(0.05, min(self.HEARTBEAT_EVERY, deadline - time.monotonic())))
            try:
                got, body = self.receive()
            except socket.timeout:
                continue
            if got == command:
                return body
            self.pending.append((got, body))
        raise Unexpected(f"no frame 0x{command:04x} within {within} s")

    def query(self, answer_id, request=b"", large=False):
        """The answer bytes of one answer id: the query 0x0001 00, answered in the short answer
        frame 0x00F1 (F1 00 00, its length in bytes 3-4, three zero bytes, then the answer), which
        holds at most 1,536 answer bytes: an answer that needs more is cut where its records no
        longer fit. With `large` (flags bit 6) the answer, up to 65,000 bytes, comes in 0x00F9
        packets instead."""
        sn = self.send(0x0001, 0x00, query_payload(answer_id, request), large=large)
        body = self.large_answer(sn) if large else self.next_of(ANSWER_FRAME)
        got, length = answer_header(body)
        expect(got == answer_id, f"asked 0x{answer_id:04x}, the answer is 0x{got:04x}")
        expect(length == len(body), f"0x{answer_id:04x}: header says {length} bytes, frame holds {len(body)}")
        return body

    def large_answer(self, sn):
        """The answer bytes joined from its 0x00F9 packets. A packet, offsets in the frame:
        3-4 the packet length (data + 26), 8-11 the total (answer length + 26 per packet),
        12-13 the packet count, 14-15 the index from 0, 16-17 the query's sequence number,
        18-25 zero, then at most 1,400 answer bytes; the 8 head bytes are already taken off."""
        pieces = {}
        count = None
        while count is None or len(pieces) < count:
            body = self.next_of(ANSWER_PACKET)
            total, count, index, answer_sn = struct.unpack_from("<IHHH", body, 0)
            expect(answer_sn == sn, f"0x00f9 packet of query #{answer_sn}, asked #{sn}")
            expect(index < count, f"0x00f9 packet {index} of {count}")
            pieces[index] = body[18:]
        answer = b"".join(pieces[i] for i in range(count))
        expect(total == len(answer) + 26 * count, f"0x00f9 total {total} for {len(answer)} bytes in {count} packets")
        return answer

    def command(self, command, sub, payload):
        """Send a command that asks for the standard answer; (status, value) back."""
        sn = self.send(command, sub, payload, answer_wanted=True)
        body = self.next_of(STANDARD_ANSWER)
        # Standard answer, offsets in the frame: 8-9 sequence number, 10-12 the command, 16-19 a
        # value, 20-21 the status; here the 8 head bytes are already taken off.
        answer_sn, word, got_sub, value, status = struct.unpack_from("<HHB3xIH", body, 0)
        expect(answer_sn == sn and (word, got_sub) == (command, sub),
               f"standard answer for 0x{word:04x} {got_sub:02x} #{answer_sn}, sent 0x{command:04x} {sub:02x} #{sn}")
        return status, value

    def subscribe(self, source=2, every_push=True):
        """0x0082 00: byte 0 the kind of host, byte 4 bit 0 pushes on, bit 1 also the
        changes of connections of the same kind (this one's own included)."""
        self.send(0x0082, 0x00, bytes([source, 0, 0, 0, 0x01 | (0x02 if every_push else 0)]))

    def pushes(self, within):
        """Answers pushed within the time, as (id, bytes); one answer may come in several packets."""
        parts = {}
        deadline = time.monotonic() + within
        while time.monotonic() < deadline:
            try:
                body = self.next_of(PUSH_PACKET, within=deadline - time.monotonic())
            except Unexpected:
                break
            # Push packet: a 32-byte header (its frame head included) and the answer bytes;
            # byte 12 is 1 on the empty packet that closes a batch, 20-21 the packet
            # count and 22-23 the index of this packet of one answer.
            expect(len(body) >= 24, f"push packet of {len(body)} bytes")
            if body[4] == 1:
                continue
            count, index = struct.unpack_from("<HH", body, 12)
            data = body[24:]
            if count <= 1:
                yield answer_header(data)[0], data
                continue
            if index == 0:
                parts = {0: data}
            else:
                parts[index] = data
            if len(parts) == count:
                whole = b"".join(parts[i] for i in range(count))
                parts = {}
                yield answer_header(whole)[0], whole


def run(main):
    """Exit 1 with the reason when an answer is not what the example expects; either way,
    close the connections the example left open."""
    try:
        main()
    except (Unexpected, OSError) as error:
        print(f"{os.path.basename(sys.argv[0])}: FAILED: {error}", file=sys.stderr)
        sys.exit(1)
    finally:
        for connection in list(_open):
            connection.close()
