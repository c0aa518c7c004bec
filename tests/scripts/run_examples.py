"""Runs every host example of examples/ against the chassis simulator and the
service of a build folder (VORA_BUILD_DIR), started by scripts/run on free ports
with a scratch root: an example whose bytes no longer match what the service
answers exits non-zero, and so does this script."""
import glob
import os
import signal
import socket
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.environ.get("VORA_BUILD_DIR", os.path.join(ROOT, "build"))
READY = "SetDeviceParamReady, bReady=1"  # the cards started and the parameters sent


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


def main():
    examples = sorted(glob.glob(os.path.join(ROOT, "examples", "[0-9]*.py")))
    if not examples:
        print("run_examples: no examples in examples/", file=sys.stderr)
        return 1
    with tempfile.TemporaryDirectory(prefix="vora-examples-") as folder:
        root = os.path.join(folder, "run")
        tcp_port = free_port(socket.SOCK_STREAM)
        env = dict(os.environ, VORA_BUILD_DIR=BUILD, VORA_ROOT=root, VORA_TCP_PORT=str(tcp_port),
                   VORA_SIM_PORT=str(free_port(socket.SOCK_DGRAM)), VORA_HTTP_PORT="0",
                   VORA_TOOLS_PORT="0", VORA_FPGA_IFACE="vora-none0", VORA_NET_IFACE_PREFIX="vora-none-")
        # To a file, not a pipe: the service logs to its console, and a pipe nobody reads stops it.
        log_path = os.path.join(folder, "run.log")
        with open(log_path, "w+") as log:
            run = subprocess.Popen(["bash", os.path.join(ROOT, "scripts", "run"), str(free_port(socket.SOCK_DGRAM))],
                                   cwd=ROOT, env=env, stdout=log, stderr=subprocess.STDOUT, start_new_session=True)

            def log_text():
                with open(log_path, errors="replace") as f:
                    return f.read()

            failed = []
            try:
                if not wait_for(lambda: run.poll() is not None or READY in log_text(), 120) or run.poll() is not None:
                    print(log_text()[-5000:])
                    print("run_examples: the service did not get ready", file=sys.stderr)
                    return 1
                for example in examples:
                    name = os.path.basename(example)
                    result = subprocess.run([sys.executable, "-B", example], env=env, cwd=ROOT, timeout=120,
                                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
                    print(f"== {name}: exit {result.returncode}\n{result.stdout}")
                    if result.returncode != 0:
                        failed.append(name)
            finally:
                os.killpg(run.pid, signal.SIGINT)
                try:
                    run.wait(timeout=60)
                except subprocess.TimeoutExpired:
                    os.killpg(run.pid, signal.SIGKILL)
                    run.wait()
            if failed:
                print(log_text()[-3000:])
                print(f"run_examples: failed: {' '.join(failed)}", file=sys.stderr)
                return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
