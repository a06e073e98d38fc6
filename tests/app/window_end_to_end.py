#!/usr/bin/python3
"""The real program under a display, driven as a screen reader or UI automation drives it
(through the accessibility bus): home -> start -> the volume page lists the demo image's two
volumes with their labels and sizes; the disk page lists the image as a disk. Each page is
captured as a picture.

Run inside a session bus: dbus-run-session -- window_end_to_end.py ... The script starts its
own Xvfb on a display number the server picks itself (-displayfd), so runs side by side never
take each other's display the way two "xvfb-run -a" may.
Exit status: 0 passed, 1 failed, 77 skipped (a tool is missing).
"""

import argparse
import gzip
import os
import shutil
import subprocess
import sys
import tempfile
import time

try:
    import pyatspi
except ImportError:
    print("SKIP: python3-pyatspi is not installed")
    sys.exit(77)

TIMEOUT = 120  # seconds; only bounds a broken run, never judges speed


def wait_for(what, find, process=None):
    deadline = time.monotonic() + TIMEOUT
    while time.monotonic() < deadline:
        found = find()
        if found:
            return found
        if process is not None and process.poll() is not None:
            raise AssertionError("the program ended (status %d) before %s"
                                 % (process.returncode, what))
        time.sleep(0.1)
    raise AssertionError("timed out waiting for " + what)


def start_display():
    """An Xvfb of our own; returns the server process and its display name."""
    if shutil.which("Xvfb") is None:
        print("SKIP: Xvfb is not installed")
        sys.exit(77)
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                               "1024x768x24", "-nolisten", "tcp"], pass_fds=(write_end,),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as numbers:
        number = numbers.readline().strip()
    if not number:
        server.kill()
        raise AssertionError("Xvfb did not start")
    return server, ":" + number


def fresh(app):
    """The application with what the bus client cached of it dropped: the lists change after
    they were first read, and a cached child count would never see the new rows."""
    app.clear_cache()
    return app


def walk(node):
    yield node
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield from walk(child)


def showing(node):
    return node.getState().contains(pyatspi.STATE_SHOWING)


def application(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def shown(app, role, name=None):
    """The showing nodes of a role (and name), in tree order."""
    return [n for n in walk(fresh(app)) if n.getRoleName() == role and showing(n)
            and (name is None or n.name == name)]


def press(button):
    action = button.queryAction()
    for i in range(action.nActions):
        if action.getName(i).lower() in ("press", "click"):
            action.doAction(i)
            return
    action.doAction(0)


def list_rows(app, list_name):
    lists = shown(app, "list", list_name)
    if not lists:
        return None
    rows = lists[0]
    return [rows.getChildAtIndex(i).name for i in range(rows.childCount)]


def choose(row):
    """Chooses a list row through its accessible action, as a screen reader does."""
    action = row.queryAction()
    action.doAction(0)


def partition_rows(app):
    """The rows of the partition page's list after its title row, once there are any."""
    for node in shown(app, "list"):
        rows = [node.getChildAtIndex(i).name for i in range(node.childCount)]
        if len(rows) > 1 and all(r.count("\t") == 4 for r in rows):
            return rows[1:]
    return None


class run_s:
    def __init__(self, args):
        self.args = args
        self.failures = []

    def check(self, condition, message):
        print(("ok   " if condition else "FAIL ") + message)
        if not condition:
            self.failures.append(message)

    def grab(self, app, name):
        if not self.args.shots:
            return
        frame = [n for n in walk(app) if n.getRoleName() in ("frame", "window", "filler")][0]
        extents = frame.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        out = os.path.join(self.args.shots, name + ".png")
        subprocess.run([self.args.grab, out, str(extents.x), str(extents.y),
                        str(extents.width), str(extents.height)], check=True)
        print("picture " + out)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--grab", required=True)
    parser.add_argument("--demo", required=True, help="demo.img.gz")
    parser.add_argument("--shots", help="folder for the page pictures")
    args = parser.parse_args()
    run = run_s(args)

    work = tempfile.mkdtemp(prefix="quarnel-window-")
    image = os.path.join(work, "demo.img")
    with gzip.open(args.demo, "rb") as packed, open(image, "wb") as out:
        shutil.copyfileobj(packed, out)
    image = os.path.realpath(image)
    runtime = os.path.join(work, "runtime")
    os.mkdir(runtime, 0o700)
    server, display = start_display()
    os.environ["DISPLAY"] = display
    os.environ.pop("XAUTHORITY", None)
    env = dict(os.environ, XDG_RUNTIME_DIR=runtime, XDG_CONFIG_HOME=os.path.join(work, "config"),
               QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", LANG="C.UTF-8", LC_ALL="C.UTF-8")
    env.pop("QT_QPA_PLATFORM", None)
    if args.shots:
        os.makedirs(args.shots, exist_ok=True)
    program = subprocess.Popen([args.program, "--image", image], env=env, cwd=work)
    try:
        app = wait_for("the program on the accessibility bus", lambda: application(program.pid),
                       program)
        start = wait_for("the home page", lambda: shown(app, "push button", "Start a new scan"),
                         program)
        run.check(bool(shown(app, "push button", "Open a saved scan")),
                  "home page shows its start and resume buttons")
        # The volume list is filled once the start-up worker is done. Loop devices of tests
        # running beside this one may be listed too, before the image.
        wait_for("the start-up lists", lambda: any(
            n.getRoleName() == "list" and any(image in n.getChildAtIndex(i).name
                                              for i in range(1, n.childCount))
            for n in walk(fresh(app))), program)
        time.sleep(0.5)  # let the frame paint before the picture
        run.grab(app, "home")

        press(start[0])
        rows = wait_for("the volume page",
                        lambda: list_rows(app, "Select the drive you want to scan"), program)
        run.check(rows[0] == "Drives, Size, File system", "volume list starts with its titles")
        run.check(image + "@1, QUARNELDEMO (" + image + "@1), FAT32, 34.00M" in rows,
                  "volume page lists the FAT32 volume QUARNELDEMO of 34.00M")
        run.check(image + "@2, QuarnelNTFS (" + image + "@2), NTFS, 16.00M" in rows,
                  "volume page lists the NTFS volume QuarnelNTFS of 16.00M")
        run.check(not shown(app, "push button", "Start a new scan"), "home page is hidden")
        for name in ("Back", "Refresh", "Scan"):
            run.check(bool(shown(app, "push button", name)), "volume page has " + name)
        time.sleep(0.5)
        run.grab(app, "volumes")

        disks = [n for n in walk(fresh(app)) if n.getRoleName() == "push button"
                 and n.name == "Partitions"]
        run.check(len(disks) == 1, "the frame's Partitions button is on the accessibility bus")
        press(disks[0])
        rows = wait_for("the disk page", lambda: list_rows(app, "Physical disks"), program)
        image_row = image + ", 52.00M, " + str(len(rows) - 1)
        run.check(image_row in rows, "disk page lists the image as a disk")
        time.sleep(0.5)
        run.grab(app, "disks")

        # Choose the image (never a disk of this machine) as a screen reader does, and search it.
        disk_list = shown(app, "list", "Physical disks")[0]
        choose(disk_list.getChildAtIndex(rows.index(image_row)))
        press(wait_for("the disk page's Scan button",
                       lambda: shown(app, "push button", "Scan"))[0])
        wait_for("the end of the partition search",
                 lambda: shown(app, "push button", "Start"), program)
        found = wait_for("the partitions found", lambda: partition_rows(app), program)
        run.check(any(r.split("\t")[1:3] == ["FAT32", "2048"] for r in found),
                  "partition page lists the FAT32 partition at sector 2048: %s" % found)
        run.check(any(r.split("\t")[1] == "NTFS" for r in found),
                  "partition page lists the NTFS partition")
        run.check(bool(shown(app, "push button", "Repair")), "partition page offers the repair")
        time.sleep(0.5)
        run.grab(app, "partitions")
        press(shown(app, "push button", "Back")[0])
        wait_for("the volume page after Back",
                 lambda: list_rows(app, "Select the drive you want to scan"), program)

        # The frame's close button ends the program (nothing runs: nothing to ask).
        press(wait_for("the close button", lambda: [
            n for n in walk(fresh(app)) if n.getRoleName() == "push button"
            and n.name == "Close"])[0])
        try:
            status = program.wait(TIMEOUT)
        except subprocess.TimeoutExpired:
            status = None
        run.check(status == 0, "the close button ends the program with status 0 (%s)" % status)
    finally:
        if program.poll() is None:
            program.kill()
            program.wait()
        server.terminate()
        server.wait()
        shutil.rmtree(work, ignore_errors=True)
    print("end-to-end: %d check(s) failed" % len(run.failures) if run.failures
          else "end-to-end: every check passed")
    return 1 if run.failures else 0


if __name__ == "__main__":
    sys.exit(main())
