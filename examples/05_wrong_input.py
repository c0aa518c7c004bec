#!/usr/bin/env python3
"""What a host gets for wrong input: a short frame, a length that does not match
the bytes sent, an unknown command and a screen that does not exist. Each case
asks for the standard answer (flags bit 2) where a command could give one, prints
what came back (an answer, or nothing) and then checks that the connection still
works: wrong input never costs a host its connection, and a refusal is never
answered as done (status 0). The rename that fails on a missing screen is shown
working on a real one first (made for the purpose, read back and deleted again),
and that screen is asked to load a preset it does not have."""
import socket
import struct
import time
from importlib import import_module

import vora_host as vh

screens = import_module("02_screen_on_netport_card")

MISSING_SCREEN = 9        # the demo run has no screen 9 unless a host made one
MISSING_PRESET = 99       # a new screen has no preset
STALE_AFTER = 4.0         # well past 1,001 ms: held bytes that old are dropped when the next bytes come
QUIET = 1.0               # how long a case waits for an answer


def frames_within(host, seconds):
    """Every frame that arrives within the time, as (command word, bytes)."""
    got = []
    deadline = time.monotonic() + seconds
    while True:
        left = deadline - time.monotonic()
        if left <= 0:
            return got
        host.sock.settimeout(left)
        try:
            got.append(host.receive())
        except socket.timeout:
            return got


def still_works(host):
    """A heartbeat is answered and a query answers: the connection kept its framing."""
    host.sock.sendall(b"\x99\x99\x00\x08\x00\x00\x00\x00")
    host.sock.settimeout(5.0)
    vh.expect(host.sock.recv(8) == b"\x99\x99\x00\x08\x00\x00\x00\x00", "the heartbeat was not answered")
    host.query(0x0062)


def report(case, got):
    if not got:
        print(f"{case}: nothing comes back")
        return
    for command, body in got:
        if command == vh.STANDARD_ANSWER:
            print(f"{case}: standard answer 0x00ef, status {struct.unpack_from('<H', body, 12)[0]}")
        else:
            print(f"{case}: frame 0x{command:04x} of {len(body) + 8} bytes")


def refused_or_silent(case, got, sn):
    """A command on something that does not exist is refused (a non-zero status) or
    left unanswered; never answered as done."""
    for command, body in got:
        if command == vh.STANDARD_ANSWER:
            answer_sn, status = struct.unpack_from("<H", body, 0)[0], struct.unpack_from("<H", body, 12)[0]
            vh.expect(answer_sn == sn, f"{case}: answer #{answer_sn} to command #{sn}")
            vh.expect(status != 0, f"{case}: answered status 0 (done)")


def rename(host, screen, name):
    """0x100C 03 (no answer, pushes 0x0038 and 0x01B9): 0 screen, 1-64 the name, ended by
    a zero byte or the end of the field (a longer name is cut at 64 bytes). The standard
    answer is asked for: a rename gives none."""
    return host.send(0x100C, 0x03, struct.pack("<B64s", screen, name.encode()), answer_wanted=True)


def screen_names(host, ids):
    """Answer 0x01B9 for the screens `ids` (request: byte 0 their count, then the ids):
    {screen: name} of those that exist. Byte 12 the record count; records from byte 32:
    0-3 the record's length after them, 4 the screen, 8-11 the name's length, then the name."""
    answer = host.query(0x01B9, bytes([len(ids)] + list(ids)))
    names = {}
    at = 32
    for _ in range(answer[12]):
        length = struct.unpack_from("<I", answer, at + 8)[0]
        names[answer[at + 4]] = answer[at + 12:at + 12 + length].decode()
        at += 12 + length
    return names


def main():
    host = vh.Connection()
    query = vh.frame(0x0001, 0x00, vh.query_payload(0x0062))

    # A frame cut short: 10 of its 40 bytes. The service waits for the rest; bytes that come
    # 1,001 ms or more later make it drop the 10 bytes first, so the next frame is read as a
    # frame again.
    host.sock.sendall(query[:10])
    got = frames_within(host, STALE_AFTER + QUIET)
    report("10 bytes of a 40-byte frame", got)
    vh.expect(not got, "an answer to half a frame")
    still_works(host)

    # A length field under the 16-byte header: every byte the service holds for the
    # connection is dropped at once.
    bad = bytearray(query)
    struct.pack_into("<H", bad, 3, 8)
    host.sock.sendall(bytes(bad))
    got = frames_within(host, QUIET)
    report("a length of 8 in a 40-byte frame", got)
    vh.expect(not got, "an answer to a frame of length 8")
    still_works(host)

    # A length field over the bytes sent: the service waits for bytes that never come; the
    # next bytes, a second or more later, make it drop the frame (a host that sends the
    # missing bytes that late sends them too late).
    bad = bytearray(query)
    struct.pack_into("<H", bad, 3, len(query) + 20)
    host.sock.sendall(bytes(bad))
    got = frames_within(host, STALE_AFTER + QUIET)
    report("a length of 60 in a 40-byte frame", got)
    vh.expect(not got, "an answer to a frame whose length is over its bytes")
    still_works(host)

    # A command word no handler has, with the standard answer asked for.
    sn = host.send(0x0077, 0x05, bytes(8), answer_wanted=True)
    got = frames_within(host, QUIET)
    report("unknown command 0x0077 05", got)
    refused_or_silent("unknown command", got, sn)
    still_works(host)

    # The query for an answer id that no answer has: an empty answer frame (8 bytes).
    host.send(0x0001, 0x00, vh.query_payload(0x7777))
    body = host.next_of(vh.ANSWER_FRAME)
    print(f"query for answer 0x7777: an answer frame 0x00f1 of {len(body) + 8} bytes")
    vh.expect(body == b"", "the answer to an unknown answer id is not empty")

    # The rename 0x100C 03 on a real screen: it is answered with nothing, and the name is read back.
    screen = screens.create_screen(host, "Wrong input")
    rename(host, screen, "Renamed by 05")
    got = frames_within(host, QUIET)
    report(f"rename of screen {screen}", got)
    vh.expect(not got, f"rename of screen {screen}: an answer came back")
    names = screen_names(host, [screen])
    vh.expect(names == {screen: "Renamed by 05"}, f"screen {screen} reads back as {names}")
    print(f"0x01B9: screen {screen} is named {names[screen]!r}")

    # A preset the screen does not have: the load (0x1002 00: 0 screen, 1-2 the preset) changes
    # nothing and is not answered; the service logs two error lines for it.
    host.send(0x1002, 0x00, struct.pack("<BH", screen, MISSING_PRESET), answer_wanted=True)
    got = frames_within(host, QUIET)
    report(f"load of preset {MISSING_PRESET}, which screen {screen} does not have", got)
    vh.expect(not got, "load of a missing preset: an answer came back")
    still_works(host)
    host.send(0x100C, 0x02, bytes([screen]))

    # A screen that does not exist: the same rename changes nothing and is not answered.
    vh.expect(MISSING_SCREEN not in screen_names(host, [MISSING_SCREEN]), f"screen {MISSING_SCREEN} exists")
    sn = rename(host, MISSING_SCREEN, "Nowhere")
    got = frames_within(host, QUIET)
    report(f"rename of screen {MISSING_SCREEN}, which does not exist", got)
    refused_or_silent("rename of a missing screen", got, sn)
    vh.expect(MISSING_SCREEN not in screen_names(host, [MISSING_SCREEN]), f"screen {MISSING_SCREEN} appeared")
    still_works(host)
    print("every case left the connection working")


if __name__ == "__main__":
    vh.run(main)
