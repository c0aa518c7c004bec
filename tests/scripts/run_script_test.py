"""scripts/run with the programs of a build folder (VORA_BUILD_DIR): it starts
the simulator and the service on free ports, refuses to start a service when
the simulator's or the service's port is taken, and a stop asked of it ends the
service and then the simulator, leaving no process behind."""
import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

sys.dont_write_bytecode = True
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.environ.get("VORA_BUILD_DIR", os.path.join(ROOT, "build"))


def free_port(kind):
    with socket.socket(socket.AF_INET, kind) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def alive(pid):
    """Whether the process runs (a zombie does not: the run has ended, only its parent has not reaped it)."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def accepts(port):
    try:
        socket.create_connection(("127.0.0.1", port), timeout=1).close()
        return True
    except OSError:
        return False


@unittest.skipUnless(all(os.access(os.path.join(BUILD, p), os.X_OK) for p in ("VoraService", "vora_sim")),
                     f"no VoraService and vora_sim in {BUILD}")
class RunScript(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.tcp_port = free_port(socket.SOCK_STREAM)

    def tearDown(self):
        self.folder.cleanup()

    def start(self, sim_port):
        env = dict(os.environ, VORA_BUILD_DIR=BUILD, VORA_ROOT=self.folder.name, VORA_SIM_PORT=str(sim_port),
                   VORA_TCP_PORT=str(self.tcp_port), VORA_HTTP_PORT="0")
        # To files, not pipes: the service writes its whole log to the console, and a
        # pipe nobody reads would stop it.
        self.out = open(os.path.join(self.folder.name, "out.txt"), "w+")
        self.err = open(os.path.join(self.folder.name, "err.txt"), "w+")
        self.addCleanup(self.out.close)
        self.addCleanup(self.err.close)
        return subprocess.Popen(["bash", os.path.join(ROOT, "scripts", "run")], cwd=ROOT, env=env,
                                stdout=self.out, stderr=self.err, start_new_session=True)

    def finish(self, run, stop_signal=None, timeout=60):
        """(stdout, stderr) of the run once it has ended; `stop_signal` to its process group first."""
        if stop_signal is not None:
            os.killpg(run.pid, stop_signal)
        try:
            run.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            os.killpg(run.pid, signal.SIGKILL)
            run.wait()
        self.out.seek(0)
        self.err.seek(0)
        out, err = self.out.read(), self.err.read()
        # The programs run in sessions of their own: a run that failed to stop them
        # must not leave them to the next test.
        for pid in self.pids(out):
            if alive(pid):
                os.kill(pid, signal.SIGKILL)
        return out, err

    @staticmethod
    def pids(out):
        return [int(p) for p in re.findall(r"^(?:vora_sim|VoraService): pid (\d+)", out, re.M)]

    def wait_listening(self, run):
        deadline = time.monotonic() + 60
        while not accepts(self.tcp_port) and run.poll() is None and time.monotonic() < deadline:
            time.sleep(0.1)
        return accepts(self.tcp_port)

    def test_a_taken_simulator_port_stops_the_run_before_a_service_starts(self):
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as first_run:
            first_run.bind(("127.0.0.1", 0))
            run = self.start(first_run.getsockname()[1])
            out, err = self.finish(run)
            self.assertNotEqual(run.returncode, 0, out + err)
            self.assertIn("the chassis simulator did not start: vora_sim: cannot bind 127.0.0.1:", err)
            self.assertIn("probably taken", err)
            self.assertNotIn("VoraService", out)
            self.assertFalse(accepts(self.tcp_port))

    def test_a_taken_host_port_stops_the_run_before_a_service_starts(self):
        with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as first_run:
            first_run.bind(("127.0.0.1", self.tcp_port))
            first_run.listen()
            run = self.start(free_port(socket.SOCK_DGRAM))
            out, err = self.finish(run)
        self.assertNotEqual(run.returncode, 0, out + err)
        self.assertIn(f"host TCP port {self.tcp_port} is taken", err)
        self.assertNotIn("VoraService: pid", out)

    def test_a_stop_asked_of_the_script_alone_ends_the_service_then_the_simulator(self):
        # A process manager or a closed terminal signals the script, not its children.
        for stop_signal in (signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=stop_signal.name):
                run = self.start(free_port(socket.SOCK_DGRAM))
                listening = self.wait_listening(run)
                os.kill(run.pid, stop_signal)
                try:
                    run.wait(timeout=60)
                except subprocess.TimeoutExpired:
                    pass
                self.out.seek(0)
                out = self.out.read()
                left = [pid for pid in self.pids(out) if alive(pid)]
                out, err = self.finish(run)
                self.assertTrue(listening, out[-3000:] + err)
                self.assertEqual(len(self.pids(out)), 2, out[-3000:])
                self.assertEqual(left, [], out[-3000:] + err)
                self.assertEqual(run.returncode, 0, out[-3000:] + err)
                self.assertFalse(accepts(self.tcp_port))

    def test_free_ports_start_both(self):
        run = self.start(free_port(socket.SOCK_DGRAM))
        listening = self.wait_listening(run)
        out, err = self.finish(run, signal.SIGINT, timeout=30)
        self.assertTrue(listening, out[-3000:] + err)
        self.assertIn("vora_sim listening on 127.0.0.1:", out)
        self.assertIn("VoraService: root", out)


if __name__ == "__main__":
    unittest.main()
