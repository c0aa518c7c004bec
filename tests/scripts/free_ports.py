"""Free ports for the runs the script tests start.

A port the kernel hands out (bind to 0) comes from its range for outgoing connections, which is
also where every other program's client sockets get theirs: under load one of them can take the
port between the test finding it free and the service binding it. These ports are picked below
that range instead, at random, so that tests running side by side seldom pick the same one, and
never one handed out before in this process."""
import random
import socket

# Ports below the kernel's range that a pick draws from.
SPAN = 12000

_handed_out = set()


def _bindable(kind, port):
    # Any address: the service and the simulator bind theirs, and a port taken on one address is
    # not free for a bind to all of them.
    with socket.socket(socket.AF_INET, kind) as s:
        try:
            s.bind(("0.0.0.0", port))
            return True
        except OSError:
            return False


def free_port(kind, count=1):
    """A port of `kind` (socket.SOCK_STREAM or SOCK_DGRAM) free now, with the `count` - 1 ports above
    it free too, all below the kernel's range for outgoing connections."""
    with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
        low = int(f.read().split()[0])
    first, end = max(1024, low - SPAN), low - count + 1
    for _ in range(200 if first < end else 0):
        port = random.randrange(first, end)
        run = range(port, port + count)
        if _handed_out.isdisjoint(run) and all(_bindable(kind, p) for p in run):
            _handed_out.update(run)
            return port
    # No such port below the range (a system that hands out nearly every port): the kernel's pick.
    while True:
        with socket.socket(socket.AF_INET, kind) as s:
            s.bind(("0.0.0.0", 0))
            port = s.getsockname()[1]
        run = range(port, port + count)
        if _handed_out.isdisjoint(run) and all(_bindable(kind, p) for p in run[1:]):
            _handed_out.update(run)
            return port
