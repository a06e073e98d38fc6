#!/usr/bin/python3
"""Start-up of the window program against quarnel-cli on the same lists.

  bench/startup_bench.py QUARNEL QUARNEL_CLI [--runs N] [--images N]

Measures, on an Xvfb of its own with the demo image (and with N copies of it):
  painted  from starting `quarnel --image ...` to its home page painted
  listed   from starting it to the volume and disk lists on their pages
  cli      `quarnel-cli volumes --image ...` from start to exit (the same volume list)
and prints the median of each and the ratios to cli. Build both in Release first.
The program is told when to stop by QUARNEL_BENCH_QUIT (it says "quarnel: painted" or
"quarnel: listed" on its error stream and quits).
"""

import argparse
import gzip
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def start_display():
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                               "1024x768x24", "-nolisten", "tcp"], pass_fds=(write_end,),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as numbers:
        return server, ":" + numbers.readline().strip()


def time_window(program, images, until, env):
    args = [program]
    for image in images:
        args += ["--image", image]
    began = time.perf_counter()
    process = subprocess.Popen(args, env=dict(env, QUARNEL_BENCH_QUIT=until),
                               stderr=subprocess.PIPE, text=True)
    for line in process.stderr:
        if line.strip() == "quarnel: " + until:
            elapsed = time.perf_counter() - began
            break
    else:
        raise SystemExit("the program ended without saying " + until)
    process.wait()
    return elapsed


def time_cli(cli, images, env):
    args = [cli, "volumes"]
    for image in images:
        args += ["--image", image]
    began = time.perf_counter()
    subprocess.run(args, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   check=True)
    return time.perf_counter() - began


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("cli")
    parser.add_argument("--runs", type=int, default=15)
    parser.add_argument("--images", type=int, default=32)
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="quarnel-startup-bench-")
    demo = os.path.join(work, "demo.img")
    with gzip.open(os.path.join(HERE, "..", "demo", "demo.img.gz"), "rb") as packed, \
            open(demo, "wb") as out:
        shutil.copyfileobj(packed, out)
    copies = [demo]
    for i in range(1, args.images):
        copy = os.path.join(work, "demo%02d.img" % i)
        shutil.copyfile(demo, copy)
        copies.append(copy)
    runtime = os.path.join(work, "runtime")
    os.mkdir(runtime, 0o700)
    server, display = start_display()
    env = dict(os.environ, DISPLAY=display, XDG_RUNTIME_DIR=runtime,
               XDG_CONFIG_HOME=os.path.join(work, "config"))
    env.pop("XAUTHORITY", None)
    env.pop("QT_QPA_PLATFORM", None)
    try:
        with open("/proc/loadavg") as load:
            print("load average before: " + load.read().split()[0])
        for label, images in (("demo image", [demo]), ("%d images" % len(copies), copies)):
            rows = {"painted": [], "listed": [], "cli": []}
            time_window(args.program, images, "painted", env)  # warm the caches
            for _ in range(args.runs):
                rows["painted"].append(time_window(args.program, images, "painted", env))
                rows["listed"].append(time_window(args.program, images, "listed", env))
                rows["cli"].append(time_cli(args.cli, images, env))
            median = {k: statistics.median(v) * 1000 for k, v in rows.items()}
            print("%s, median of %d runs:" % (label, args.runs))
            for key in ("painted", "listed", "cli"):
                print("  %-8s %7.1f ms   %.2f x cli" % (key, median[key],
                                                        median[key] / median["cli"]))
    finally:
        server.terminate()
        server.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
