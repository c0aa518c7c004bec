#!/usr/bin/env python3
"""The cards of the chassis (answer 0x0062) and every input's name and signal
(answers 0x0001 and 0x0002, asked for the input cards 0x0062 lists). The names
of a full chassis do not fit the short answer frame (1,536 bytes: 20 names of 72
bytes), so they are asked as a large answer (flags bit 6, 0x00F9 packets); the
example fails when it does not name every port the cards report."""
import struct

import vora_host as vh

FAMILY_INPUT = 4  # board family of an input card in answer 0x0062


def cards(host):
    """(slot, board type, family, flags) of every slot of the product."""
    answer = host.query(0x0062)
    # One 12-byte record per slot after the 32-byte header: 0 family, 1 flags (bit 0 a
    # valid card, bit 5 a card in a slot not made for it, bits 6-7 from the product's slot table),
    # 2-3 slot, 4 board type (0: empty).
    vh.expect(struct.unpack_from("<I", answer, 8)[0] == 12, "0x0062 records are not 12 bytes")
    slots = []
    for i in range(answer[12]):
        family, flags, slot, board_type = struct.unpack_from("<BBHB", answer, 32 + 12 * i)
        slots.append((slot, board_type, family, flags))
    return slots


def input_request(input_cards):
    """What the input answers read of the query: byte 0 the number of cards, then
    4 bytes a card from byte 4: slot (2 bytes), board type, one byte not read."""
    request = bytes([len(input_cards), 0, 0, 0])
    for slot, board_type in input_cards:
        request += struct.pack("<HBx", slot, board_type)
    return request


def signals(host, input_cards):
    """Every port of the cards as a dict: slot, board type, video type (the port type a
    layer names), index, signal, width, height, frame rate in Hz, format."""
    answer = host.query(0x0002, input_request(input_cards), large=True)
    vh.expect(struct.unpack_from("<I", answer, 8)[0] == 28, "0x0002 records are not 28 bytes")
    ports = []
    for i in range(struct.unpack_from("<H", answer, 12)[0]):
        at = 32 + 28 * i
        slot, board_type, video_type, index, flags = struct.unpack_from("<HBxBBB", answer, at)
        width, height = struct.unpack_from("<HH", answer, at + 13)
        rate, video_format = struct.unpack_from("<HB", answer, at + 21)
        ports.append(dict(slot=slot, board_type=board_type, video_type=video_type, index=index,
                          signal=bool(flags & 1), width=width, height=height, hz=rate / 100,
                          format=video_format))
    return ports


def names(host, input_cards):
    """{(slot, index): name} from answer 0x0001: 72-byte records, the port identity
    (slot, board type, 0, port type, index) and the name in bytes 8-71."""
    answer = host.query(0x0001, input_request(input_cards), large=True)
    vh.expect(struct.unpack_from("<I", answer, 8)[0] == 72, "0x0001 records are not 72 bytes")
    found = {}
    for i in range(struct.unpack_from("<H", answer, 12)[0]):
        at = 32 + 72 * i
        slot, _, _, index = struct.unpack_from("<HBxBB", answer, at)
        found[(slot, index)] = answer[at + 8:at + 72].split(b"\0")[0].decode("utf-8", "replace")
    return found


def main():
    host = vh.Connection()
    slots = cards(host)
    vh.expect(slots, "0x0062 lists no slot")
    print(f"0x0062: {len(slots)} slots")
    for slot, board_type, family, flags in slots:
        state = "card in" if flags & 0x01 else "empty"
        if flags & 0x20:
            state += ", in a slot not made for it"
        print(f"  slot {slot:5}: board type 0x{board_type:02x}, family {family}, flags 0x{flags:02x} ({state})")
    input_cards = [(slot, board_type) for slot, board_type, family, flags in slots
                   if family == FAMILY_INPUT and flags & 0x01]
    vh.expect(input_cards, "no input card is in")

    ports = signals(host, input_cards)
    port_names = names(host, input_cards)
    vh.expect(ports, "0x0002 reports no input port")
    print(f"0x0002: {len(ports)} input ports on {len(input_cards)} cards, 0x0001: {len(port_names)} names")
    if not any(port_names.values()):
        print("  (every name is empty: a port has no name until a host gives it one)")
    vh.expect(len(port_names) == len(ports) and all((p["slot"], p["index"]) in port_names for p in ports),
              f"0x0001 names {len(port_names)} ports, the cards have {len(ports)}")
    for p in ports:
        name = port_names.get((p["slot"], p["index"]), "")
        signal = (f"{p['width']}x{p['height']} at {p['hz']:.2f} Hz, format {p['format']}"
                  if p["signal"] else "no signal")
        print(f"  slot {p['slot']} (board type 0x{p['board_type']:02x}) port {p['index']}, "
              f"video type 0x{p['video_type']:02x}, name {repr(name) if name else '(none)'}: {signal}")
    vh.expect(any(p["signal"] for p in ports), "no input has a signal")


if __name__ == "__main__":
    vh.run(main)
