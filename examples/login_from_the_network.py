#!/usr/bin/env python3
"""Logging in from the network: a host on another machine sets an account and a password
(0x0013), asks every host to log in (0x0012), is refused with status 54 until it sends the
login check (0x0014) with its password enciphered, and then creates and deletes a screen.
At the end the login flag is cleared again, as the device was found.

The device never asks a local program to log in: run this from another machine, with
VORA_HOST set to the device's address (VORA_TCP_PORT its host port). VORA_CIPHER_KEY is the
16-character key of the device (the file data/local/videoProcessor/cipherKey under its root;
without that file the device takes the key below)."""
import os
import struct
from importlib import import_module

import vora_host as vh

screens = import_module("02_screen_on_netport_card")

ACCOUNT = os.environ.get("VORA_LOGIN_EXAMPLE_ACCOUNT", "operator")
PASSWORD = os.environ.get("VORA_LOGIN_EXAMPLE_PASSWORD", "Pa55-word")
KEY = os.environ.get("VORA_CIPHER_KEY", "VoraHostCipher16").encode()
ENCIPHERED = 0x08     # header flag: the payload (from byte 32 here) is enciphered
LOGIN_REQUIRED = 54   # status of a command from a host that has not logged in

# ---- AES-128 (FIPS-197), enciphering only: the standard library has no cipher.
_SBOX = bytearray(256)


def _make_sbox():
    p = q = 1
    while True:
        p ^= ((p << 1) ^ (0x1B if p & 0x80 else 0)) & 0xFF  # p * 3 in GF(2^8)
        q ^= q << 1
        q ^= q << 2
        q ^= q << 4
        q &= 0xFF
        if q & 0x80:
            q ^= 0x09                                        # q / 3
        x = q ^ (q << 1 | q >> 7) ^ (q << 2 | q >> 6) ^ (q << 3 | q >> 5) ^ (q << 4 | q >> 4)
        _SBOX[p] = (x ^ 0x63) & 0xFF
        if p == 1:
            break
    _SBOX[0] = 0x63


_make_sbox()


def _xtime(b):
    return ((b << 1) ^ (0x1B if b & 0x80 else 0)) & 0xFF


def _round_keys(key):
    words = [list(key[i:i + 4]) for i in range(0, 16, 4)]
    rcon = 1
    for i in range(4, 44):
        t = list(words[i - 1])
        if i % 4 == 0:
            t = [_SBOX[b] for b in t[1:] + t[:1]]
            t[0] ^= rcon
            rcon = _xtime(rcon)
        words.append([a ^ b for a, b in zip(words[i - 4], t)])
    return [sum(words[r * 4:r * 4 + 4], []) for r in range(11)]


def aes128_ecb(key, data):
    """Each 16-byte block enciphered on its own (no chaining, no padding)."""
    keys = _round_keys(key)
    out = bytearray()
    for offset in range(0, len(data), 16):
        s = [a ^ b for a, b in zip(data[offset:offset + 16], keys[0])]
        for r in range(1, 11):
            s = [_SBOX[b] for b in s]
            s = [s[(i + 4 * (i % 4)) % 16] for i in range(16)]   # shift rows (column-major state)
            if r != 10:
                mixed = []
                for c in range(4):
                    a = s[4 * c:4 * c + 4]
                    total = a[0] ^ a[1] ^ a[2] ^ a[3]
                    mixed += [a[i] ^ total ^ _xtime(a[i] ^ a[(i + 1) % 4]) for i in range(4)]
                s = mixed
            s = [a ^ b for a, b in zip(s, keys[r])]
        out += bytes(s)
    return bytes(out)


def account_payload(account, password, enciphered):
    """0x0013 and 0x0014: bytes 0-31 the account, 32-47 the password (each up to its first
    zero byte). Enciphered, bytes 32-63 carry the password, zeros and at byte 63 the sum
    (modulo 256) of bytes 32-62, and those 32 bytes are enciphered with the device's key."""
    payload = bytearray(64)
    payload[0:len(account)] = account.encode()[:32]
    payload[32:32 + len(password)] = password.encode()[:16]
    if enciphered:
        payload[63] = sum(payload[32:63]) & 0xFF
        payload[32:64] = aes128_ecb(KEY, bytes(payload[32:64]))
    return bytes(payload)


def send_enciphered(host, command, payload):
    """The frame of vora_host.frame() with the header's flag byte (byte 9) marking the cipher."""
    host.sn += 1
    data = bytearray(vh.frame(command, 0x00, payload, sn=host.sn))
    data[9] |= ENCIPHERED
    host.sock.sendall(bytes(data))
    host.last_sent = __import__("time").monotonic()


def login_record(host):
    """(login flag, account) from answer 0x0060, the basic information: byte 57 the flag,
    58-89 the account (the password is never answered)."""
    answer = host.query(0x0060)
    return answer[57], answer[58:90].split(b"\0", 1)[0].decode()


def set_login_flag(host, flag):
    """0x0012 00 has no answer of its own: answer 0x0060 shows the flag it left."""
    host.send(0x0012, 0x00, bytes([flag]) + bytes(15))
    got, _ = login_record(host)
    vh.expect(got == flag, f"0x0012 {flag}: the flag reads {got}")


def main():
    setter = vh.Connection()
    # While the flag is clear every host may set the account; 0x0013 is also taken in the clear.
    # Neither 0x0013 nor 0x0012 answers: answer 0x0060 shows what they stored.
    setter.send(0x0013, 0x00, account_payload(ACCOUNT, PASSWORD, enciphered=False))
    _, account = login_record(setter)
    vh.expect(account == ACCOUNT, f"0x0013: the account reads {account!r}")
    set_login_flag(setter, 1)
    print(f"0x0013 and 0x0012: account {ACCOUNT!r} set, every host from the network must log in")

    host = vh.Connection()
    logged_in = False
    try:
        status, _ = host.command(0x100C, 0x08, b"")
        vh.expect(status == LOGIN_REQUIRED, f"a command before logging in: status {status}, not 54")
        print("before logging in: status 54 (permission denied)")

        # The login check has no answer of its own: a wrong one leaves the host refused.
        send_enciphered(host, 0x0014, account_payload(ACCOUNT, "wrong-" + PASSWORD, enciphered=True))
        status, _ = host.command(0x100C, 0x08, b"")
        vh.expect(status == LOGIN_REQUIRED, f"after a wrong login: status {status}, not 54")
        print("0x0014 with a wrong password: still status 54")

        send_enciphered(host, 0x0014, account_payload(ACCOUNT, PASSWORD, enciphered=True))
        screen = screens.create_screen(host, "login example")
        logged_in = True
        print(f"0x0014 with the right password: 0x100C 08 created screen {screen}")
        host.send(0x100C, 0x02, bytes([screen]))
        print(f"0x100C 02: screen {screen} deleted again")
    finally:
        # A host that logged in may clear the flag again, as the device was found.
        if logged_in:
            set_login_flag(host, 0)
            print("0x0012: login no longer asked")


if __name__ == "__main__":
    vh.run(main)
