"""scripts/run with the programs of a build folder (VORA_BUILD_DIR): it starts
the simulator and the service on free ports and says which, refuses to start a
service when the simulator's or one of the service's host ports (TCP, UDP) is
taken, proposing ports it found free, a stop asked of it ends the service
and then the simulator, leaving no process behind, and the service runs as the
product of the chassis (its strapping pins read as that product's)."""
import json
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
from free_ports import free_port  # after the line above: no bytecode beside the tests

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.environ.get("VORA_BUILD_DIR", os.path.join(ROOT, "build"))


def free_pair(kind):
    """A port p with p and p + 1 both free (an answer that proposes p + 1 unchecked would be wrong)."""
    return free_port(kind, 2)


def bindable(kind, port):
    with socket.socket(socket.AF_INET, kind) as s:
        try:
            s.bind(("0.0.0.0", port))
            return True
        except OSError:
            return False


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
        self.udp_port = free_port(socket.SOCK_DGRAM)

    def tearDown(self):
        self.folder.cleanup()

    def start(self, sim_port, **settings):
        env = dict(os.environ, VORA_BUILD_DIR=BUILD, VORA_ROOT=self.folder.name, VORA_SIM_PORT=str(sim_port),
                   VORA_TCP_PORT=str(self.tcp_port), VORA_HTTP_PORT="0", **settings)
        # To files, not pipes: the service writes its whole log to the console, and a
        # pipe nobody reads would stop it.
        self.out = open(os.path.join(self.folder.name, "out.txt"), "w+")
        self.err = open(os.path.join(self.folder.name, "err.txt"), "w+")
        self.addCleanup(self.out.close)
        self.addCleanup(self.err.close)
        return subprocess.Popen(["bash", os.path.join(ROOT, "scripts", "run"), str(self.udp_port)], cwd=ROOT, env=env,
                                stdout=self.out, stderr=self.err, start_new_session=True)

    def finish(self, run, stop_signal=None, timeout=60):
        """(stdout, stderr) of the run once it has ended; `stop_signal` to its process group first."""
        # A run that has ended by itself has no group left to signal: what it wrote says why.
        if stop_signal is not None:
            try:
                os.killpg(run.pid, stop_signal)
            except ProcessLookupError:
                pass
        try:
            run.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            try:
                os.killpg(run.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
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

    def proposal(self, err):
        """The ports of the command line the run proposes: {setting or "udp": port}."""
        line = re.search(r"^scripts/run:   (VORA_SIM_PORT=.*)$", err, re.M)
        self.assertIsNotNone(line, err)
        words = line.group(1).split()
        self.assertEqual(words[-2], "scripts/run", err)
        ports = {k: int(v) for k, v in (w.split("=", 1) for w in words[:-2]) if k.endswith("_PORT")}
        ports["udp"] = int(words[-1])
        return ports

    def test_a_taken_udp_host_port_stops_the_run_and_free_ports_are_proposed(self):
        # Taken: the host ports asked for and the port above each; the tools daemon's port is the
        # one above the UDP host port, as 9100 is above 9099 on defaults.
        self.tcp_port = free_pair(socket.SOCK_STREAM)
        self.udp_port = free_pair(socket.SOCK_DGRAM)
        sim_port = free_pair(socket.SOCK_DGRAM)
        tools_port = self.udp_port + 1
        held = []
        for kind, port in ((socket.SOCK_DGRAM, self.udp_port), (socket.SOCK_STREAM, self.tcp_port + 1),
                           (socket.SOCK_DGRAM, sim_port + 1)):
            s = socket.socket(socket.AF_INET, kind)
            self.addCleanup(s.close)
            s.bind(("0.0.0.0", port))
            held.append(s)
        run = self.start(sim_port, VORA_TOOLS_PORT=str(tools_port))
        out, err = self.finish(run)
        self.assertNotEqual(run.returncode, 0, out + err)
        self.assertIn(f"UDP host port {self.udp_port} is taken", err)
        self.assertNotIn("host TCP port", err)
        self.assertNotIn("vora_sim", out)
        self.assertNotIn("VoraService: pid", out)
        ports = self.proposal(err)
        self.assertEqual(ports["VORA_HTTP_PORT"], 0, err)  # 0 asks for any port, and stays so
        self.assertNotIn(ports["udp"], (self.udp_port, tools_port, sim_port, ports["VORA_SIM_PORT"]), err)
        self.assertNotIn(ports["VORA_SIM_PORT"], (sim_port, sim_port + 1), err)
        self.assertNotIn(ports["VORA_TCP_PORT"], (self.tcp_port, self.tcp_port + 1), err)
        for kind, port in ((socket.SOCK_DGRAM, ports["udp"]), (socket.SOCK_DGRAM, ports["VORA_SIM_PORT"]),
                           (socket.SOCK_STREAM, ports["VORA_TCP_PORT"])):
            self.assertTrue(bindable(kind, port), f"{port} proposed but taken: {err}")

    def test_a_udp_host_port_on_the_simulators_or_the_tools_port_is_refused(self):
        sim_port = free_port(socket.SOCK_DGRAM)
        for settings in ({}, {"VORA_TOOLS_PORT": str(self.udp_port)}):
            with self.subTest(settings=settings):
                run = self.start(sim_port if settings else self.udp_port, **settings)
                out, err = self.finish(run)
                self.assertNotEqual(run.returncode, 0, out + err)
                self.assertIn(f"UDP host port {self.udp_port} is the simulator's or the tools daemon's port", err)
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

    def wait_for_output(self, run, text, seconds=60):
        deadline = time.monotonic() + seconds
        while run.poll() is None and time.monotonic() < deadline:
            self.out.seek(0)
            if text in self.out.read():
                return True
            time.sleep(0.1)
        return False

    def test_the_service_runs_as_the_product_of_the_chassis(self):
        # The products and the hardware ids their strapping pins read as (pin 83 the highest bit).
        products = {35: 0xF, 38: 0xB, 39: 0xD, 41: 0x9}
        chassis_folder = os.path.join(ROOT, "sim", "chassis")
        for name in sorted(os.listdir(chassis_folder)):
            with open(os.path.join(chassis_folder, name)) as f:
                device_id = json.load(f)["deviceId"]
            with self.subTest(chassis=name):
                self.assertIn(device_id, products)
                # A record of another product left by an earlier run is replaced.
                config = os.path.join(self.folder.name, "data", "local", "videoProcessor", "defaultConfig.json")
                os.makedirs(os.path.dirname(config), exist_ok=True)
                with open(config, "w") as f:
                    f.write('{"deviceId":38}' if device_id != 38 else '{"deviceId":35}')
                run = self.start(free_port(socket.SOCK_DGRAM), VORA_SIM_CHASSIS=os.path.join(chassis_folder, name))
                chosen = (f"CDifferenceTypeFactory getDeviceIDByHardId:{device_id},getNowDeviceIDByJson:{device_id} "
                          f"hardId{products[device_id]}")
                seen = self.wait_for_output(run, chosen)
                out, err = self.finish(run, signal.SIGINT, timeout=30)
                self.assertTrue(seen, out[-3000:] + err)
                self.assertNotIn("a strapping pin could not be read", out)
                with open(config) as f:
                    self.assertEqual(f.read(), f'{{"deviceId":{device_id}}}')

    def test_a_chassis_of_no_product_stops_the_run_before_anything_starts(self):
        chassis = os.path.join(self.folder.name, "chassis.json")
        with open(os.path.join(ROOT, "sim", "chassis", "device35.json")) as f:
            data = json.load(f)
        data["deviceId"] = 40
        with open(chassis, "w") as f:
            json.dump(data, f)
        run = self.start(free_port(socket.SOCK_DGRAM), VORA_SIM_CHASSIS=chassis)
        out, err = self.finish(run)
        self.assertNotEqual(run.returncode, 0, out + err)
        self.assertIn(f"the chassis {chassis} names device id '40', none of the products 35, 38, 39 and 41", err)
        self.assertEqual(self.pids(out), [], out)

    def test_free_ports_start_both(self):
        run = self.start(free_port(socket.SOCK_DGRAM))
        listening = self.wait_listening(run)
        # The service binds the UDP host port the run names, once its start has come that far.
        bound = f"createUdpSocket with port: {self.udp_port}"
        deadline = time.monotonic() + 60
        while run.poll() is None and time.monotonic() < deadline:
            self.out.seek(0)
            if bound in self.out.read():
                break
            time.sleep(0.1)
        out, err = self.finish(run, signal.SIGINT, timeout=30)
        self.assertTrue(listening, out[-3000:] + err)
        self.assertIn("vora_sim listening on 127.0.0.1:", out)
        self.assertIn(f"VoraService: root {self.folder.name}, host TCP port {self.tcp_port}, "
                      f"UDP host port {self.udp_port}, HTTP port 0", out)
        self.assertIn(bound, out)


if __name__ == "__main__":
    unittest.main()
