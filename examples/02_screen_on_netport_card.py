#!/usr/bin/env python3
"""A screen with one layer of a live input, mapped onto the output ports of the
demo chassis' net-port card: create the screen (0x100C 08), give it a port joint
(0x10A8 01) and a port area (0x10A8 06), add the layer (0x1027 01), read the mapping
back (answers 0x0034 and 0x0035) and find the frames the card got in the simulator's
record (run/sim-frames.txt, or $VORA_ROOT/sim-frames.txt)."""
import os
import struct
import time

import vora_host as vh
from importlib import import_module

inputs = import_module("01_cards_and_inputs")

NETPORT_SLOT = 4106   # the demo chassis' RJ45 x20 card
NETPORT_TYPE = 0x84
WIDTH, HEIGHT = 1920, 1080
LAYER_VALID = 0x08    # bit of a layer's flag byte: its source is valid


def record_path():
    root = os.environ.get("VORA_ROOT") or os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "run")
    return os.path.join(root, "sim-frames.txt")


def create_screen(host, name):
    """0x100C 08: byte 0 screen type (1: a screen of net-port cards), 2 layout mode,
    6-7 maximum frame rate in 0.01 Hz, 8-11 and 12-15 the canvas, 18 and 19 the rows and
    columns of the port joint, 28-31 the name's length, then the name."""
    text = name.encode()
    payload = struct.pack("<BxB3xHII2xBB8xI", 1, 0, 6000, WIDTH, HEIGHT, 1, 1, len(text)) + text
    status, screen = host.command(0x100C, 0x08, payload)
    vh.expect(status == 0, f"create screen: status {status}")
    return screen


def set_joint(host, screen):
    """0x10A8 01 (no answer, push 0x0034): 0 screen, 4-7 port count, 8 joint flag,
    12-15 lines, 16-19 columns of ports."""
    host.send(0x10A8, 0x01, struct.pack("<B3xIB3xII", screen, 1, 0, 1, 1))


def add_area(host, screen):
    """0x10A8 06 (no answer, pushes 0x0033 and 0x0035): a 24-byte header (0 screen,
    4 by-id flag, 8-11 area count, 12-15 area record length) and 32-byte area records:
    4-5 slot, 6 board type of the output card, 8 video type and 9 index of its port,
    16-19 x, 20-23 y, 24-27 width, 28-31 height of the part of the screen it shows."""
    area = struct.pack("<4xHBxBB6xiiII", NETPORT_SLOT, NETPORT_TYPE, 0, 0, 0, 0, WIDTH, HEIGHT)
    host.send(0x10A8, 0x06, struct.pack("<B3xB3xII8x", screen, 0, 1, len(area)) + area)


def add_layer(host, screen, port):
    """0x1027 01 (no answer, pushes 0x0033 and 0x0036): a 24-byte list header (0 screen,
    4 by-id flag, 8-11 item length 132, 20-23 item count) and 132-byte items: 44-45 slot,
    46 board type of the input card, 48 video type and 49 index of its port, 72-87 x, y,
    width, height."""
    item = bytearray(132)
    struct.pack_into("<HBxBB", item, 44, port["slot"], port["board_type"], port["video_type"], port["index"])
    struct.pack_into("<iiII", item, 72, 0, 0, WIDTH, HEIGHT)
    host.send(0x1027, 0x01, struct.pack("<B3xB3xI8xI", screen, 0, 132, 1) + bytes(item))


def pushed(host, answer_id, wanted=lambda data: True, within=5.0):
    """The first push of that answer that is what is `wanted`; earlier ones are passed over."""
    for got, data in host.pushes(within):
        if got == answer_id and wanted(data):
            return data
    raise vh.Unexpected(f"no push 0x{answer_id:04x} as expected within {within} s")


def layer_count(data):
    """Blocks of a layer list 0x0036: header bytes 20-23."""
    return struct.unpack_from("<I", data, 20)[0]


def card_frames(path, start, within=10.0, quiet=1.0):
    """Lines the simulator recorded after byte `start` of its record for the net-port card,
    as (command byte, frame, hex), once the card got frames and then none for `quiet` seconds.
    A line: date, time, "rx", the length, then the bytes in hex: the 32-byte link header
    (destination and source MAC, 0a 00, zeros), then the FPGA frame: 0 start byte 1, 1-2 slot,
    3 pause in ms, 4 screen flag, 5 screen, 6 board type, 7 chip, 14-15 body length,
    16 command, 17 sub-command."""
    deadline = time.monotonic() + within
    found, last_change = [], time.monotonic()
    while time.monotonic() < deadline:
        with open(path, "rb") as record:
            record.seek(start)
            lines = record.read().decode().splitlines()
        now = []
        for line in lines:
            fields = line.split()
            if len(fields) != 5 or fields[2] != "rx":
                continue
            frame = bytes.fromhex(fields[4])[32:]
            if len(frame) > 17 and frame[6] == NETPORT_TYPE and struct.unpack_from("<H", frame, 1)[0] == NETPORT_SLOT:
                now.append((frame[16], frame, fields[4]))
        if len(now) != len(found):
            found, last_change = now, time.monotonic()
        elif found and time.monotonic() - last_change >= quiet:
            break
        time.sleep(0.1)
    return found


def main():
    path = record_path()
    vh.expect(os.path.exists(path), f"no simulator record at {path} (set VORA_ROOT to the run's root)")
    start = os.path.getsize(path)

    host = vh.Connection()
    slots = inputs.cards(host)
    vh.expect(any(s[0] == NETPORT_SLOT and s[1] == NETPORT_TYPE and s[3] & 1 for s in slots),
              f"no net-port card 0x{NETPORT_TYPE:02x} in slot {NETPORT_SLOT}")
    input_cards = [(s[0], s[1]) for s in slots if s[2] == inputs.FAMILY_INPUT and s[3] & 1]
    live = [p for p in inputs.signals(host, input_cards) if p["signal"]]
    vh.expect(live, "no input has a signal")
    port = live[0]
    print(f"input: slot {port['slot']} port {port['index']}, video type 0x{port['video_type']:02x} "
          f"(from 0x0002), {port['width']}x{port['height']}")

    host.subscribe()   # this connection hears its own changes too
    screen = create_screen(host, "Example")
    print(f"0x100C 08: screen {screen} created, {WIDTH}x{HEIGHT}")

    set_joint(host, screen)
    add_area(host, screen)
    # Push 0x0035: header bytes 20-23 the number of 36-byte area records (see the query below).
    pushed(host, 0x0035, lambda data: struct.unpack_from("<I", data, 20)[0] == 1 and data[32] == screen)
    print(f"0x10A8 01 and 06: joint 1 x 1, port 0 of the card in slot {NETPORT_SLOT} shows the whole screen "
          f"(push 0x0035: 1 area)")

    add_layer(host, screen, port)
    # The screen's own creation pushed an empty 0x0036 already; wait for the one with the layer.
    # One 132-byte block a layer: 0 screen, 4-7 layer id, 44-45 slot, 60 flag, 72-87 the window.
    layers = pushed(host, 0x0036, lambda data: layer_count(data) == 1 and data[32] == screen)
    flag = layers[32 + 60]
    print(f"0x1027 01: layer {struct.unpack_from('<I', layers, 36)[0]} of input slot "
          f"{struct.unpack_from('<H', layers, 32 + 44)[0]}, flag 0x{flag:02x} "
          f"({'valid' if flag & LAYER_VALID else 'NOT valid'})")
    vh.expect(flag & LAYER_VALID, "the layer's source is not valid")

    # 0x0034 reads the screens to report from byte 0 (count) and 1.. (ids) of its request;
    # one 76-byte record a screen: 0 screen, 4 ports, 12 lines, 16 columns, 24-31 canvas.
    joint = host.query(0x0034, bytes([1, screen]))
    vh.expect(joint[12] == 1, f"0x0034 reports {joint[12]} screens")
    ports, lines, columns = struct.unpack_from("<I4xII", joint, 32 + 4)
    canvas = struct.unpack_from("<II", joint, 32 + 24)
    print(f"0x0034: screen {joint[32]}: {ports} port(s), {lines} x {columns}, canvas {canvas[0]}x{canvas[1]}")
    vh.expect((ports, lines, columns) == (1, 1, 1), "0x0034 does not hold the joint that was set")

    # 0x0035 reads from its request byte 0 the number of screen items, 4 the item length,
    # and items from byte 16: 0 screen, 4-7 first area, 8-11 number of areas. One 36-byte
    # record an area: 0 screen, 4 area id, 8-9 slot, 10 board type, 12 video type,
    # 13 index, 20-35 x, y, width, height.
    areas = host.query(0x0035, struct.pack("<II8xB3xII", 1, 12, screen, 0, 16))
    count = struct.unpack_from("<I", areas, 20)[0]
    vh.expect(count == 1, f"0x0035 reports {count} areas")
    area_id, slot, board_type, video_type, index = struct.unpack_from("<IHBxBB", areas, 32 + 4)
    rect = struct.unpack_from("<iiII", areas, 32 + 20)
    print(f"0x0035: area {area_id}: slot {slot} board type 0x{board_type:02x} port {index} "
          f"(video type {video_type}) shows {rect[0]},{rect[1]} {rect[2]}x{rect[3]}")
    vh.expect((slot, board_type, rect) == (NETPORT_SLOT, NETPORT_TYPE, (0, 0, WIDTH, HEIGHT)),
              "0x0035 does not hold the area that was added")

    frames = card_frames(path, start)
    vh.expect(frames, f"the simulator recorded no frame for the net-port card in {path}")
    commands = sorted({f"0x{command:02x}" for command, _, _ in frames})
    print(f"{path}: {len(frames)} frames for the card in slot {NETPORT_SLOT} since the start, "
          f"FPGA commands {' '.join(commands)}; the first:\n  {frames[0][2][:160]}...")
    # The scaler frame (command 0x1A) tells the card how to scale each layer: body byte 3 the
    # number of layer records, 4-5 this record's index, 6 bit 0 the layer is valid, 7 1 when
    # a record follows, 16-79 the record. A layer the card cannot show goes out invalid.
    scalers = [f for command, f, _ in frames if command == 0x1A and f[16 + 7] == 1]
    vh.expect(scalers, "the card got no scaler frame with a layer record")
    valid = scalers[-1][16 + 6] & 0x01
    print(f"scaler frame 0x1a: {scalers[-1][16 + 3]} layer record(s), the layer {'valid' if valid else 'NOT valid'}")
    vh.expect(valid, "the card's scaler frame says the layer is not valid")

    # 0x100C 02 has no answer: the hosts are told by the screen list push 0x004A.
    host.send(0x100C, 0x02, bytes([screen]))
    pushed(host, 0x004A)
    print(f"0x100C 02: screen {screen} deleted again (push 0x004a)")


if __name__ == "__main__":
    vh.run(main)
