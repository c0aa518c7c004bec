#!/usr/bin/env python3
"""Presets of a screen: save the screen as a preset (0x1007 09), change the screen
(the layer is moved), load the preset (0x1002 00) and see the layer back where it
was; the preset list and names come from answers 0x0046 and 0x0047."""
import struct
from importlib import import_module

import vora_host as vh

inputs = import_module("01_cards_and_inputs")
screens = import_module("02_screen_on_netport_card")


def move_layer(host, screen, layer_id, port, window):
    """0x1027 05, the multi-layer set (no answer, push 0x0036): the layer list header of
    0x1027 01 and whole 132-byte items as 0x1027 01 takes them, bytes 0-3 naming the layer
    to change; the item replaces the layer's source and window."""
    item = bytearray(132)
    struct.pack_into("<I", item, 0, layer_id)
    struct.pack_into("<HBxBB", item, 44, port["slot"], port["board_type"], port["video_type"], port["index"])
    struct.pack_into("<iiII", item, 72, *window)
    host.send(0x1027, 0x05, struct.pack("<B3xB3xI8xI", screen, 0, 132, 1) + bytes(item))


def save_preset(host, screen, name):
    """0x1007 09 (no answer; pushes 0x0046, 0x0047, 0x02B9, 0x0048): 0 screen, 8 the flag
    "load colour and brightness too", 12-15 the name's length (at most 2048), 16.. the name."""
    text = name.encode()
    host.send(0x1007, 0x09, struct.pack("<B7xB3xI", screen, 0, len(text)) + text)


def preset_ids(host, screen):
    """Answer 0x0046 for one screen: request byte 0 the number of screens, 1.. their ids;
    from answer byte 32 an entry a screen: its id, a 2-byte count, the 2-byte preset ids."""
    answer = host.query(0x0046, bytes([1, screen]))
    vh.expect(answer[12] == 1 and answer[32] == screen, f"0x0046 does not report screen {screen}")
    count = struct.unpack_from("<H", answer, 33)[0]
    return list(struct.unpack_from(f"<{count}H", answer, 35))


def preset_names(host, screen, ids):
    """Answer 0x0047: request byte 0 the screen, 2-3 the number of ids (at most 10), 4.. the
    ids; from answer byte 32 a 70-byte record an id: 0-1 id, 2 flag, 6-69 the name."""
    answer = host.query(0x0047, struct.pack(f"<BxH{len(ids)}H", screen, len(ids), *ids))
    count = struct.unpack_from("<H", answer, 13)[0]
    names = {}
    for i in range(count):
        at = 32 + 70 * i
        names[struct.unpack_from("<H", answer, at)[0]] = answer[at + 6:at + 70].split(b"\0")[0].decode()
    return names


def layer_window(data):
    """x, y, width, height of the first block of a layer list 0x0036."""
    return struct.unpack_from("<iiII", data, 32 + 72)


def main():
    host = vh.Connection()
    slots = inputs.cards(host)
    input_cards = [(s[0], s[1]) for s in slots if s[2] == inputs.FAMILY_INPUT and s[3] & 1]
    live = [p for p in inputs.signals(host, input_cards) if p["signal"]]
    vh.expect(live, "no input has a signal")

    host.subscribe()
    screen = screens.create_screen(host, "Presets")
    screens.add_layer(host, screen, live[0])
    layers = screens.pushed(host, 0x0036, lambda d: screens.layer_count(d) == 1 and d[32] == screen)
    layer_id = struct.unpack_from("<I", layers, 36)[0]
    before = layer_window(layers)
    print(f"screen {screen}: layer {layer_id} at {before}")

    save_preset(host, screen, "Full screen")
    # Push 0x0046: entry of the screen from byte 32: id, count, ids.
    pushed = screens.pushed(host, 0x0046, lambda d: d[32] == screen and struct.unpack_from("<H", d, 33)[0] > 0)
    ids = preset_ids(host, screen)
    vh.expect(ids and ids == list(struct.unpack_from(f"<{len(ids)}H", pushed, 35)),
              f"0x0046 pushed and asked disagree: {ids}")
    preset = ids[-1]
    names = preset_names(host, screen, [preset])
    vh.expect(names.get(preset) == "Full screen", f"0x0047 names the preset {names}")
    print(f"0x1007 09: preset {preset} 'Full screen' saved (0x0046: presets {ids}; 0x0047: its name)")

    move_layer(host, screen, layer_id, live[0], (0, 0, 960, 540))
    moved = screens.pushed(host, 0x0036, lambda d: screens.layer_count(d) == 1 and layer_window(d) != before)
    print(f"0x1027 05: layer {layer_id} moved to {layer_window(moved)}")

    # 0x1002 00 (no answer): 0 screen, 1-2 preset id. The load runs in the background and
    # pushes the screen's state (0x0033, 0x0036, ...) when it is done.
    host.send(0x1002, 0x00, struct.pack("<BH", screen, preset))
    loaded = screens.pushed(host, 0x0036, lambda d: screens.layer_count(d) == 1 and d[32] == screen
                            and layer_window(d) == before, within=10)
    print(f"0x1002 00: preset {preset} loaded, layer back at {layer_window(loaded)}")

    host.send(0x100C, 0x02, bytes([screen]))
    screens.pushed(host, 0x004A)
    print(f"0x100C 02: screen {screen} deleted again")


if __name__ == "__main__":
    vh.run(main)
