#!/usr/bin/env python3
"""Pushes: subscribe (0x0082 00) and print every answer the service pushes, by name.
Without arguments a second connection creates a screen, adds a layer and deletes the
screen, and the example checks that the screen list (0x004A) and the layers (0x0036)
were pushed. `04_pushes.py --listen 60` only listens, for a minute: plug or pull a
card in the simulator's chassis file meanwhile (docs/devices-and-files.md) and watch 0x0062."""
import struct
import sys
from importlib import import_module

import vora_host as vh

inputs = import_module("01_cards_and_inputs")
screens = import_module("02_screen_on_netport_card")

NAMES = {
    0x0001: "input port names", 0x0002: "input signals", 0x0033: "screen change counters",
    0x0034: "screen joints and canvases", 0x0035: "screen port areas", 0x0036: "layers",
    0x0037: "screen canvases, short form", 0x0038: "screen names", 0x003A: "layers, older form",
    0x003B: "subtitles", 0x003D: "screen colour", 0x003E: "screen colour", 0x003F: "screen colour",
    0x0042: "picture OSDs", 0x004B: "real-time controls", 0x004D: "split lines", 0x0053: "3D output",
    0x04B9: "picture OSDs, counted", 0x05B9: "subtitles, counted", 0x08B9: "net-port groups",
    0x0044: "custom split-line sets", 0x0045: "scene groups", 0x0046: "preset ids",
    0x0047: "preset names", 0x0048: "layers of a preset", 0x0049: "split lines",
    0x004A: "screen list", 0x004F: "scene groups of a screen", 0x0055: "screen vsync",
    0x0056: "frequency multiplication", 0x0057: "screen settings", 0x005A: "scene-group playback",
    0x0060: "basic information", 0x0061: "network settings", 0x0062: "sub-board list",
    0x0089: "monitoring state", 0x01B9: "screen names, counted", 0x02B9: "preset names, counted",
    0x03B9: "scene groups, counted",
}


# A push comes within a second on an idle device; the wait ends at the push it looks for.
PUSH_WAIT = 30.0


def name(answer_id):
    return f"0x{answer_id:04x} {NAMES.get(answer_id, '(answer)')}"


def listen(watcher, seconds):
    for answer_id, data in watcher.pushes(seconds):
        print(f"push {name(answer_id)}, {len(data)} bytes")


def main():
    watcher = vh.Connection()
    # Source 2 and pushes on, without bit 1: the changes of connections of other kinds only.
    watcher.subscribe(source=2, every_push=False)
    if len(sys.argv) == 3 and sys.argv[1] == "--listen":
        listen(watcher, float(sys.argv[2]))
        return

    host = vh.Connection()
    slots = inputs.cards(host)
    input_cards = [(s[0], s[1]) for s in slots if s[2] == inputs.FAMILY_INPUT and s[3] & 1]
    live = [p for p in inputs.signals(host, input_cards) if p["signal"]]
    vh.expect(live, "no input has a signal")
    screen = screens.create_screen(host, "Watched")
    print(f"the other connection: 0x100C 08 created screen {screen}")
    screens.add_layer(host, screen, live[0])
    print("the other connection: 0x1027 01 added a layer")

    # Each push carries the state when it is built: the screen is deleted only once its layer
    # was pushed, or a loaded device may build that push after the delete, with no layer in it.
    seen = set()
    for answer_id, data in watcher.pushes(PUSH_WAIT):
        print(f"push {name(answer_id)}, {len(data)} bytes")
        if answer_id == 0x0036 and data[32:33] == bytes([screen]) and struct.unpack_from("<I", data, 20)[0] == 1:
            seen.add("layer")
            break
    host.send(0x100C, 0x02, bytes([screen]))
    print(f"the other connection: 0x100C 02 deleted screen {screen}")

    for answer_id, data in watcher.pushes(PUSH_WAIT):
        print(f"push {name(answer_id)}, {len(data)} bytes")
        # 0x004A after the delete: the live screens, and this one no longer among them.
        if answer_id == 0x004A and "layer" in seen:
            seen.add("deleted")
            break
    vh.expect(seen == {"layer", "deleted"}, f"pushed: {sorted(seen)}; expected the layer and the screen list")


if __name__ == "__main__":
    vh.run(main)
