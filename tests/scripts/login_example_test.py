"""The login example (examples/login_from_the_network.py) as a host from the network: the
simulator, the service and the example run in a network namespace this test makes (its
loopback up, with 10.77.0.1 besides 127.0.0.1), and the example connects to 10.77.0.1, which
the service does not take for a local program. Nothing of the machine's own network is
touched; without the rights to make a namespace the test is skipped."""
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

sys.dont_write_bytecode = True
from free_ports import free_port  # after the line above: no bytecode beside the tests

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.environ.get("VORA_BUILD_DIR", os.path.join(ROOT, "build"))
NETWORK_ADDRESS = "10.77.0.1"


def accepts(port):
    try:
        socket.create_connection((NETWORK_ADDRESS, port), timeout=1).close()
        return True
    except OSError:
        return False


def inside():
    """In the namespace: scripts/run, then the example against it; the example's exit code."""
    folder = tempfile.mkdtemp(prefix="vora-login-")
    tcp_port = free_port(socket.SOCK_STREAM)
    env = dict(os.environ, VORA_BUILD_DIR=BUILD, VORA_ROOT=os.path.join(folder, "run"), VORA_TCP_PORT=str(tcp_port),
               VORA_SIM_PORT=str(free_port(socket.SOCK_DGRAM)), VORA_HTTP_PORT="0", VORA_TOOLS_PORT="0")
    log = open(os.path.join(folder, "run.log"), "w+")
    run = subprocess.Popen(["bash", os.path.join(ROOT, "scripts", "run")], cwd=ROOT, env=env, stdout=log,
                           stderr=subprocess.STDOUT, start_new_session=True)
    try:
        deadline = time.monotonic() + 60
        while not accepts(tcp_port) and run.poll() is None and time.monotonic() < deadline:
            time.sleep(0.2)
        example = subprocess.run([sys.executable, "-B", os.path.join(ROOT, "examples", "login_from_the_network.py")],
                                 env=dict(env, VORA_HOST=NETWORK_ADDRESS), cwd=ROOT, timeout=120,
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        print(example.stdout)
        return example.returncode
    finally:
        os.kill(run.pid, signal.SIGTERM)
        try:
            run.wait(timeout=60)
        except subprocess.TimeoutExpired:
            os.killpg(run.pid, signal.SIGKILL)
        log.seek(0)
        text = log.read()
        log.close()
        print("---- the run's log, refusals and logins:")
        print("\n".join(line for line in text.splitlines() if "refused" in line or "LoginVerify" in line))
        shutil.rmtree(folder, ignore_errors=True)


@unittest.skipUnless(all(os.access(os.path.join(BUILD, p), os.X_OK) for p in ("VoraService", "vora_sim")),
                     f"no VoraService and vora_sim in {BUILD}")
class LoginExample(unittest.TestCase):
    def test_a_host_from_the_network_is_refused_until_it_logs_in_and_then_changes_a_screen(self):
        if shutil.which("unshare") is None or shutil.which("ip") is None:
            self.skipTest("no unshare or ip to make a network namespace")
        setup = f"ip link set lo up && ip addr add {NETWORK_ADDRESS}/32 dev lo"
        probe = subprocess.run(["unshare", "--net", "sh", "-c", setup], capture_output=True, text=True)
        if probe.returncode != 0:
            self.skipTest(f"no network namespace of our own: {probe.stderr.strip()}")
        result = subprocess.run(["unshare", "--net", "sh", "-c", f'{setup} && exec "$0" -B "$1" --inside',
                                 sys.executable, os.path.abspath(__file__)],
                                capture_output=True, text=True, timeout=300)
        self.assertEqual(result.returncode, 0, result.stdout[-4000:] + result.stderr[-2000:])
        for said in ("before logging in: status 54", "with a wrong password: still status 54",
                     "with the right password: 0x100C 08 created screen", "login no longer asked"):
            self.assertIn(said, result.stdout)


if __name__ == "__main__":
    if sys.argv[1:] == ["--inside"]:
        sys.exit(inside())
    unittest.main()
