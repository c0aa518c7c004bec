"""Runs every host example of examples/ against the chassis simulator and the
service of a build folder (VORA_BUILD_DIR), started by scripts/run on free ports
with a scratch root: an example whose bytes no longer match what the service
answers exits non-zero, and so does this script.

The service's log is read too: a warning or error line means something failed
that someone should act on, so a start on a fresh root, the examples and a second
start on the same root must write none, except the lines an example causes on
purpose (05_wrong_input.py sends wrong input) and those listed in KNOWN below."""
import glob
import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.environ.get("VORA_BUILD_DIR", os.path.join(ROOT, "build"))
READY = "SetDeviceParamReady, bReady=1"  # the cards started and the parameters sent
WRONG_INPUT = "05_wrong_input.py"
LEVEL = re.compile(r"\[(warning|error|critical)\]")

# What wrong input causes on purpose: a half frame dropped after its 4 s, unknown commands and answers.
ON_PURPOSE = [
    "tcp rcv overtime",
    "find className = CHostToArmFrame007705 failed",
    "Failed to create frame: CHostToArmFrame007705",
    "find className = CDetect7777 failed",
]
# A push still on its way when its host closes is logged at the levels the host channel has for
# it: a warning when it finds the connection gone ("interfaceInfo not valid"), an error when it
# finds it closing ("is unable"). An example that ends while subscribed may meet either.
KNOWN = [
    "sendDataToHost interfaceInfo not valid",
    "STcpClientContext is unable",
]
# Lines that say how long a step took: on a loaded machine or under a sanitizer they pass their
# thresholds without anything having failed, so they tell of the machine, not of a fault.
SLOW = [
    "fillFrameAndSend, time=",
    "durTime=",
    "localProcess costTime_ms",
    "CHtaParser::process sn=",
]


def free_port(kind):
    with socket.socket(socket.AF_INET, kind) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(condition, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.2)
    return condition()


def faults(text, allowed):
    """The warning and error lines of `text` that no entry of `allowed` names."""
    return [line for line in text.splitlines()
            if LEVEL.search(line) and not any(part in line for part in allowed)]


class Run:
    """scripts/run on the given root and ports, its output (the service's console) in a file."""

    def __init__(self, env, log_path):
        self.log_path = log_path
        self.log = open(log_path, "w+")
        self.process = subprocess.Popen(["bash", os.path.join(ROOT, "scripts", "run"), str(free_port(socket.SOCK_DGRAM))],
                                        cwd=ROOT, env=env, stdout=self.log, stderr=subprocess.STDOUT,
                                        start_new_session=True)

    def text(self):
        with open(self.log_path, errors="replace") as f:
            return f.read()

    def ready(self):
        up = wait_for(lambda: self.process.poll() is not None or READY in self.text(), 120)
        return up and self.process.poll() is None

    def stop(self):
        os.killpg(self.process.pid, signal.SIGINT)
        try:
            self.process.wait(timeout=60)
        except subprocess.TimeoutExpired:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()
        self.log.close()


def run_examples(examples, env, run):
    """Each example in turn; (the names that failed, the log offsets of the wrong-input example)."""
    failed = []
    on_purpose = None
    for example in examples:
        name = os.path.basename(example)
        start = len(run.text())
        result = subprocess.run([sys.executable, "-B", example], env=env, cwd=ROOT, timeout=120,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        print(f"== {name}: exit {result.returncode}\n{result.stdout}")
        if result.returncode != 0:
            failed.append(name)
        if name == WRONG_INPUT:
            time.sleep(0.5)  # its last lines written
            on_purpose = (start, len(run.text()))
    return failed, on_purpose


def main():
    examples = sorted(glob.glob(os.path.join(ROOT, "examples", "[0-9]*.py")))
    if not examples:
        print("run_examples: no examples in examples/", file=sys.stderr)
        return 1
    with tempfile.TemporaryDirectory(prefix="vora-examples-") as folder:
        root = os.path.join(folder, "run")
        env = dict(os.environ, VORA_BUILD_DIR=BUILD, VORA_ROOT=root, VORA_TCP_PORT=str(free_port(socket.SOCK_STREAM)),
                   VORA_SIM_PORT=str(free_port(socket.SOCK_DGRAM)), VORA_HTTP_PORT="0",
                   VORA_TOOLS_PORT="0", VORA_FPGA_IFACE="vora-none0", VORA_NET_IFACE_PREFIX="vora-none-")
        problems = []
        # The first start is on a fresh root and runs the examples; the second starts on what
        # the first left and runs them again.
        for start in ("first start", "second start"):
            # To a file, not a pipe: the service logs to its console, and a pipe nobody reads stops it.
            run = Run(env, os.path.join(folder, start.replace(" ", "-") + ".log"))
            failed, on_purpose = [], None
            try:
                if not run.ready():
                    print(run.text()[-5000:])
                    print(f"run_examples: the service did not get ready ({start})", file=sys.stderr)
                    return 1
                failed, on_purpose = run_examples(examples, env, run)
            finally:
                run.stop()
            text = run.text()
            if failed:
                print(text[-3000:])
                problems.append(f"{start}: failed: {' '.join(failed)}")
            if on_purpose is not None:
                caused = text[on_purpose[0]:on_purpose[1]]
                text = text[:on_purpose[0]] + text[on_purpose[1]:]
                for line in faults(caused, KNOWN + SLOW + ON_PURPOSE):
                    problems.append(f"{start}: {WRONG_INPUT} caused a line it does not mean to: {line}")
            for line in faults(text, KNOWN + SLOW):
                problems.append(f"{start}: a line that names no fault to act on: {line}")
        if problems:
            print("\n".join(problems), file=sys.stderr)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
