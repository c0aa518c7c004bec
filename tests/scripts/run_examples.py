"""Runs every host example of examples/ against the chassis simulator and the
service of a build folder (VORA_BUILD_DIR), started by scripts/run on free ports
with a scratch root: an example whose bytes no longer match what the service
answers exits non-zero, and so does this script.

Around the examples the run does what a user's first day does: a host subscribes
to pushes before the cards have started and reads them to the end, a card is
pulled and plugged again, a screen is made and kept, and the service is stopped
and started again on the same root, with that screen (the examples run once more).

The early host counts what it is pushed during each start, answer kind by answer
kind, up to the start-up record (0x0080) that says the start is done: each kind
must be one that docs/features.md lists between the markers "pushes of one start",
and come no more often than it says there.

The run also sets a monitor check as a user of the monitor routes does
(POST /monitor/check/device/cpu) and reads its answer.

The service's log is read too: a warning or error line means something failed
that someone should act on, so the whole run must write none except the lines
that the README names as written on purpose (its list between the markers
"expected log lines"). A line marked there with what causes it, "(examples/05)"
(05_wrong_input.py, which sends wrong input) or "(a monitor check)", may come
only from that, and must come from it at each start: a listed line the service
no longer writes fails the run too."""
import collections
import glob
import http.client
import importlib
import json
import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

from free_ports import free_port

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.environ.get("VORA_BUILD_DIR", os.path.join(ROOT, "build"))
README = os.path.join(ROOT, "README.md")
FEATURES = os.path.join(ROOT, "docs", "features.md")
READY = "SetDeviceParamReady, bReady=1"  # the cards started and the parameters sent
WRONG_INPUT = "05_wrong_input.py"
WRONG_INPUT_CAUSE = "examples/05"
LEVEL = re.compile(r"\[(warning|error|critical)\]")
EXPECTED = re.compile(r'^- "(?P<text>[^"]+)"(?: \((?P<cause>examples/05|a monitor check)\))?')
MONITOR_CHECK = "a monitor check"
MONITOR_CHECK_BODY = {"isCheck": True, "threshold": 80, "warningInterval": 60}
START_PUSH = re.compile(r"^- `0x[0-9A-Fa-f]{4}`(?:, `0x[0-9A-Fa-f]{4}`)*: at most (?P<count>\d+)(?P<rate> a second)?")
START_RECORD = 0x0080  # the start-up record; bytes 18-19 the progress in hundredths of a percent
START_DONE = 10000
PULLED_SLOT = 4097  # an input card of the demo chassis
BOUND = 120  # seconds; reached only when something failed


def listed_items(path, marker):
    """The items ("- " lines, each with its indented lines joined) of `path` between the lines
    "<!-- MARKER" and "<!-- end of MARKER"."""
    items = []
    inside = False
    with open(path) as f:
        for line in f:
            if line.startswith("<!-- " + marker):
                inside = True
            elif line.startswith("<!-- end of " + marker):
                break
            elif inside and line.startswith("- "):
                items.append(line.strip())
            elif inside and line.startswith("  ") and items:
                items[-1] += " " + line.strip()
    return items


def expected_lines():
    """The README's lines written on purpose: (those of any run, {cause: the lines it alone writes})."""
    anywhere, caused = [], collections.defaultdict(list)
    for item in listed_items(README, "expected log lines"):
        if match := EXPECTED.match(item):
            if match["cause"]:
                caused[match["cause"]].append(match["text"])
            else:
                anywhere.append(match["text"])
    return anywhere, caused


def start_push_bounds():
    """docs/features.md's pushes of one start: {answer id: (at most, per second or not)}. An item
    names its kinds before ": at most"."""
    items = listed_items(FEATURES, "pushes of one start")
    bounds = {}
    for item in items:
        if match := START_PUSH.match(item):
            for answer_id in re.findall(r"`0x([0-9A-Fa-f]{4})`", item.split(": at most")[0]):
                bounds[int(answer_id, 16)] = (int(match["count"]), match["rate"] is not None)
    return bounds


def start_push_faults(counts, seconds, bounds):
    """The kinds pushed during a start more often than the docs say, or not named there."""
    faults = []
    for answer_id, count in sorted(counts.items()):
        if answer_id not in bounds:
            faults.append(f"0x{answer_id:04x} pushed {count} times, a kind the docs do not list")
            continue
        most, per_second = bounds[answer_id]
        allowed = most * (int(seconds) + 1) if per_second else most
        if count > allowed:
            faults.append(f"0x{answer_id:04x} pushed {count} times, at most {allowed} documented")
    return faults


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
        if self.process.poll() is not None:
            self.log.close()
            return
        os.killpg(self.process.pid, signal.SIGINT)
        try:
            self.process.wait(timeout=60)
        except subprocess.TimeoutExpired:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()
        self.log.close()


class Subscriber(threading.Thread):
    """A host that connects as soon as the service takes connections (before its cards have
    started), subscribes to every push and reads them until it is stopped, then closes as a host
    should. It keeps each slot's flags and error code from the sub-board lists (0x0062) pushed."""

    def __init__(self, env):
        super().__init__(daemon=True)
        os.environ["VORA_TCP_PORT"] = env["VORA_TCP_PORT"]
        sys.path.insert(0, os.path.join(ROOT, "examples"))
        import vora_host
        self.vh = vora_host
        self.vh.PORT = int(env["VORA_TCP_PORT"])
        self.stopping = threading.Event()
        self.changed = threading.Condition()
        self.slots = {}  # slot: (flags, error code)
        self.subscribed = threading.Event()
        self.error = None
        # Every answer kind pushed from the subscription to the end of the start.
        self.start_counts = collections.Counter()
        self.start_seconds = None
        self.start_done = threading.Event()

    def run(self):
        try:
            connection = None
            while connection is None and not self.stopping.is_set():
                try:
                    connection = self.vh.Connection()
                except (OSError, self.vh.Unexpected):
                    time.sleep(0.05)  # the service does not take connections yet
            if connection is None:
                return
            connection.subscribe(source=2, every_push=True)
            subscribed = time.monotonic()
            self.subscribed.set()
            while not self.stopping.is_set():
                for answer_id, data in connection.pushes(0.5):
                    if not self.start_done.is_set():
                        self.start_counts[answer_id] += 1
                        if answer_id == START_RECORD and len(data) >= 20 and \
                                int.from_bytes(data[18:20], "little") == START_DONE:
                            self.start_seconds = time.monotonic() - subscribed
                            self.start_done.set()
                    if answer_id == 0x0062:
                        self.note_slots(data)
            connection.close()
        except (self.vh.Unexpected, OSError) as error:
            self.error = error
            self.subscribed.set()
            self.start_done.set()

    def note_slots(self, data):
        # Sub-board list: a 32-byte head, then 12 bytes a slot (1 flags, 2-3 slot, 9 error code).
        with self.changed:
            for at in range(32, len(data) - 11, 12):
                self.slots[int.from_bytes(data[at + 2:at + 4], "little")] = (data[at + 1], data[at + 9])
            self.changed.notify_all()

    def wait_slot(self, slot, condition):
        with self.changed:
            return self.changed.wait_for(lambda: slot in self.slots and condition(*self.slots[slot]), BOUND)

    def stop(self):
        self.stopping.set()
        self.join(BOUND)


def pull_and_plug(run, chassis, subscriber):
    """Pulls the card of PULLED_SLOT from the simulator's chassis and plugs it again, each time
    until the subscriber is told: empty (flags bit 0 clear), then in and started (error code 0)."""
    pid = int(re.search(r"vora_sim: pid (\d+)", run.text())[1])
    for in_place, told in ((False, lambda flags, error: not flags & 1),
                           (True, lambda flags, error: flags & 1 and error == 0)):
        with open(chassis) as f:
            data = json.load(f)
        for slot in data["slots"]:
            if slot["slot"] == PULLED_SLOT:
                slot["inPlace"] = in_place
        with open(chassis, "w") as f:
            json.dump(data, f, indent=2)
        os.kill(pid, signal.SIGHUP)
        if not subscriber.wait_slot(PULLED_SLOT, told):
            return f"slot {PULLED_SLOT} {'plugged' if in_place else 'pulled'}: the hosts were not told"
    return None


def monitor_check(env):
    """POST /monitor/check/device/cpu, as a user switches the CPU check on; None when it was taken."""
    connection = http.client.HTTPConnection("127.0.0.1", int(env["VORA_HTTP_PORT"]), timeout=10)
    try:
        connection.request("POST", "/monitor/check/device/cpu", json.dumps(MONITOR_CHECK_BODY))
        response = connection.getresponse()
        body = response.read().decode(errors="replace")
    except OSError as error:
        return f"the monitor check was not taken: {error}"
    finally:
        connection.close()
    if response.status != 200 or json.loads(body or "null") != {"ret": 0, "message": "success"}:
        return f"the monitor check was answered {response.status} {body}"
    return None


def keep_a_screen(env):
    """A screen that stays for the second start (the examples delete theirs), so that its pushes
    of a start with screens are counted too; None, or what went wrong."""
    sys.path.insert(0, os.path.join(ROOT, "examples"))
    import vora_host
    vora_host.PORT = int(env["VORA_TCP_PORT"])
    screens = importlib.import_module("02_screen_on_netport_card")
    try:
        host = vora_host.Connection()
        screens.create_screen(host, "Kept")
        host.close()
    except (vora_host.Unexpected, OSError) as error:
        return f"no screen kept for the second start: {error}"
    return None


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
    anywhere, caused = expected_lines()
    if not anywhere or not caused[WRONG_INPUT_CAUSE] or not caused[MONITOR_CHECK]:
        print("run_examples: the README lists no expected log lines", file=sys.stderr)
        return 1
    bounds = start_push_bounds()
    if not bounds:
        print("run_examples: docs/features.md lists no pushes of one start", file=sys.stderr)
        return 1
    with tempfile.TemporaryDirectory(prefix="vora-examples-") as folder:
        root = os.path.join(folder, "run")
        # A chassis of the run's own: pulling and plugging edits it.
        chassis = os.path.join(folder, "chassis.json")
        with open(os.path.join(ROOT, "sim", "chassis", "device35.json")) as source, open(chassis, "w") as copy:
            copy.write(source.read())
        # The monitor on, as a user who reads its routes has it: the demo has no receiving cards.
        env = dict(os.environ, VORA_BUILD_DIR=BUILD, VORA_ROOT=root, VORA_TCP_PORT=str(free_port(socket.SOCK_STREAM)),
                   VORA_SIM_PORT=str(free_port(socket.SOCK_DGRAM)), VORA_HTTP_PORT=str(free_port(socket.SOCK_STREAM)), VORA_SIM_CHASSIS=chassis,
                   VORA_TOOLS_PORT="0", VORA_FPGA_IFACE="vora-none0", VORA_NET_IFACE_PREFIX="vora-none-",
                   VORA_MONITOR="1")
        problems = []
        # The first start is on a fresh root, runs the examples and pulls and plugs a card; the
        # second starts on what the first left and runs the examples again.
        for start in ("first start", "second start"):
            # To a file, not a pipe: the service logs to its console, and a pipe nobody reads stops it.
            run = Run(env, os.path.join(folder, start.replace(" ", "-") + ".log"))
            subscriber = Subscriber(env)
            subscriber.start()
            failed, windows = [], {}
            try:
                if not run.ready():
                    print(run.text()[-5000:])
                    print(f"run_examples: the service did not get ready ({start})", file=sys.stderr)
                    return 1
                if not subscriber.subscribed.wait(BOUND) or subscriber.error is not None:
                    problems.append(f"{start}: the early host did not subscribe: {subscriber.error}")
                elif not subscriber.start_done.wait(BOUND) or subscriber.start_seconds is None:
                    problems.append(f"{start}: the early host was not pushed the end of the start")
                else:
                    counts = dict(subscriber.start_counts)
                    print(f"== pushes of the {start} in {subscriber.start_seconds:.1f} s: " +
                          ", ".join(f"0x{answer_id:04x} {count}" for answer_id, count in sorted(counts.items())))
                    problems += [f"{start}: {fault}"
                                 for fault in start_push_faults(counts, subscriber.start_seconds, bounds)]
                failed, windows[WRONG_INPUT_CAUSE] = run_examples(examples, env, run)
                before = len(run.text())
                if problem := monitor_check(env):
                    problems.append(f"{start}: {problem}")
                time.sleep(0.5)  # its lines written
                windows[MONITOR_CHECK] = (before, len(run.text()))
                if start == "first start" and (problem := pull_and_plug(run, chassis, subscriber) or
                                               keep_a_screen(env)):
                    problems.append(f"{start}: {problem}")
            finally:
                subscriber.stop()
                run.stop()
            text = run.text()
            if subscriber.error is not None:
                problems.append(f"{start}: the early host failed: {subscriber.error}")
            if failed:
                print(text[-3000:])
                problems.append(f"{start}: failed: {' '.join(failed)}")
            # Each cause's own part of the log, taken out of the rest (the later part first).
            for cause, window in sorted(windows.items(), key=lambda item: -(item[1] or (0, 0))[0]):
                if window is None:
                    continue
                part = text[window[0]:window[1]]
                text = text[:window[0]] + text[window[1]:]
                for line in faults(part, anywhere + caused[cause]):
                    problems.append(f"{start}: {cause} caused a line it does not mean to: {line}")
                for line in caused[cause]:
                    if not any(LEVEL.search(written) and line in written for written in part.splitlines()):
                        problems.append(f'{start}: {cause} did not write "{line}", which the README lists')
            for line in faults(text, anywhere):
                problems.append(f"{start}: a line the README does not name as written on purpose: {line}")
        if problems:
            print("\n".join(problems), file=sys.stderr)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
