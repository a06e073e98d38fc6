#!/usr/bin/python3
"""The real program under a display, driven as a screen reader or UI automation drives it
(through the accessibility bus): home -> start -> the volume page lists the demo image's two
volumes with their labels and sizes; the disk page lists the image as a disk and searches it
for partitions; then the FAT volume is scanned, a folder is opened in the results page, files
are ticked by a click on their box and by the space bar, recovered into a folder typed into
the program's own folder dialog, and compared byte for byte with the files the demo image was
made from; an image is previewed. Each page is captured as a picture.

Where a user would click or type (a folder, a tick box, the space bar) the script does it
through the X server's test extension, as real input, at the place the accessibility bus
gives for the cell.

Run inside a session bus: dbus-run-session -- window_end_to_end.py ... The script starts its
own Xvfb on a display number the server picks itself (-displayfd), so runs side by side never
take each other's display the way two "xvfb-run -a" may.
Exit status: 0 passed, 1 failed, 77 skipped (a tool is missing).
"""

import argparse
import ctypes
import gzip
import os
import shutil
import subprocess
import sys
import tempfile
import time

try:
    import pyatspi
    from gi.repository import GLib
except ImportError:
    print("SKIP: python3-pyatspi is not installed")
    sys.exit(77)

TIMEOUT = 120  # seconds; only bounds a broken run, never judges speed


def wait_for(what, find, process=None):
    deadline = time.monotonic() + TIMEOUT
    while time.monotonic() < deadline:
        try:
            found = find()
        except GLib.GError:  # a part of the page went away while it was read: look again
            found = None
        if found:
            return found
        if process is not None and process.poll() is not None:
            raise AssertionError("the program ended (status %d) before %s"
                                 % (process.returncode, what))
        time.sleep(0.1)
    raise AssertionError("timed out waiting for " + what)


class x_input_c:
    """Real pointer and key input on the test's display, through the X test extension (the
    library comes with the accessibility bus's packages)."""

    def __init__(self, display):
        try:
            self.x11 = ctypes.CDLL("libX11.so.6")
            self.xtst = ctypes.CDLL("libXtst.so.6")
        except OSError:
            print("SKIP: libX11/libXtst are not installed")
            sys.exit(77)
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XFlush.argtypes = [ctypes.c_void_p]
        self.x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.x11.XKeysymToKeycode.restype = ctypes.c_ubyte
        self.x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                                   ctypes.c_int, ctypes.c_ulong]
        self.xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                                   ctypes.c_ulong]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                                ctypes.c_ulong]
        self.display = self.x11.XOpenDisplay(display.encode())
        if not self.display:
            raise AssertionError("cannot open the display " + display)

    def close(self):
        self.x11.XCloseDisplay(self.display)

    def click(self, x, y, count=1):
        self.xtst.XTestFakeMotionEvent(self.display, -1, x, y, 0)
        for _ in range(count):
            self.xtst.XTestFakeButtonEvent(self.display, 1, 1, 0)
            self.xtst.XTestFakeButtonEvent(self.display, 1, 0, 0)
        self.x11.XSync(self.display, 0)

    def key(self, keysym):
        code = self.x11.XKeysymToKeycode(self.display, keysym)
        self.xtst.XTestFakeKeyEvent(self.display, code, 1, 0)
        self.xtst.XTestFakeKeyEvent(self.display, code, 0, 0)
        self.x11.XSync(self.display, 0)


XK_space = 0x20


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
    """The node and everything below it. A part that goes away while it is read (a page
    changes its rows meanwhile) is left out: the callers poll until what they wait for
    holds."""
    yield node
    try:
        count = node.childCount
    except GLib.GError:
        return
    for i in range(count):
        try:
            child = node.getChildAtIndex(i)
        except GLib.GError:
            continue
        if child is not None:
            yield from walk(child)


def showing(node):
    try:
        return node.getState().contains(pyatspi.STATE_SHOWING)
    except GLib.GError:
        return False


def role_of(node):
    try:
        return node.getRoleName()
    except GLib.GError:
        return ""


def name_of(node):
    try:
        return node.name
    except GLib.GError:
        return ""


def application(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def shown(app, role, name=None):
    """The showing nodes of a role (and name), in tree order."""
    return [n for n in walk(fresh(app)) if role_of(n) == role and showing(n)
            and (name is None or name_of(n) == name)]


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


def centre(node):
    extents = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return extents.x + extents.width // 2, extents.y + extents.height // 2


def named(app, name):
    return [n for n in walk(fresh(app)) if name_of(n) == name and showing(n)]


def folder_node(app, name):
    """The showing node `name` of the results page's folder tree."""
    for tree in named(app, "folders"):
        for node in walk(tree):
            if node is not tree and name_of(node) == name and showing(node):
                return node
    return None


def file_cells(app):
    """The results page's table as {file name: (tick cell, name cell)}, or None."""
    tables = named(app, "files")
    if not tables:
        return None
    table = tables[0].queryTable()
    return {table.getAccessibleAt(r, 1).name: (table.getAccessibleAt(r, 0),
                                                table.getAccessibleAt(r, 1))
            for r in range(table.nRows)}


def ticked(app, name):
    cells = file_cells(app)
    return bool(cells) and name in cells and \
        cells[name][0].getState().contains(pyatspi.STATE_CHECKED)


def demo_originals(work):
    """The files the demo image was made from, by the generator that made the image."""
    maker = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir,
                         "tools", "make_demo_image.sh")
    with open(maker, encoding="utf-8") as script:
        text = script.read()
    start = text.index("<<'PY'\n") + len("<<'PY'\n")
    code = text[start:text.index("\nPY\n", start)]
    out = os.path.join(work, "originals")
    subprocess.run([sys.executable, "-", out], input=code.encode(), check=True)
    return out


def files_below(folder):
    out = []
    for root, _, files in os.walk(folder):
        out += [os.path.relpath(os.path.join(root, f), folder) for f in files]
    return sorted(out)


def same_bytes(a, b):
    with open(a, "rb") as one, open(b, "rb") as other:
        return one.read() == other.read()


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
    # The program runs in its own working folder: relative paths are made absolute first.
    args.program, args.grab, args.demo = (os.path.abspath(p) for p in
                                          (args.program, args.grab, args.demo))
    if args.shots:
        args.shots = os.path.abspath(args.shots)
    run = run_s(args)

    work = tempfile.mkdtemp(prefix="quarnel-window-")
    image = os.path.join(work, "demo.img")
    with gzip.open(args.demo, "rb") as packed, open(image, "wb") as out:
        shutil.copyfileobj(packed, out)
    image = os.path.realpath(image)
    runtime = os.path.join(work, "runtime")
    os.mkdir(runtime, 0o700)
    # The recovered folder is "opened" by a stand-in that notes it instead of starting a file
    # manager on the test's display.
    tools = os.path.join(work, "bin")
    os.mkdir(tools)
    opened = os.path.join(work, "opened")
    with open(os.path.join(tools, "xdg-open"), "w") as stub:
        stub.write('#!/bin/sh\nprintf "%%s\\n" "$1" >> "%s"\n' % opened)
    os.chmod(os.path.join(tools, "xdg-open"), 0o755)
    path = tools + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin")
    originals = demo_originals(work)
    recovered = os.path.join(work, "recovered")
    os.mkdir(recovered)
    server, display = start_display()
    os.environ["DISPLAY"] = display
    os.environ.pop("XAUTHORITY", None)
    env = dict(os.environ, XDG_RUNTIME_DIR=runtime, XDG_CONFIG_HOME=os.path.join(work, "config"),
               QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", LANG="C.UTF-8", LC_ALL="C.UTF-8")
    env.pop("QT_QPA_PLATFORM", None)
    env["PATH"] = path
    xin = None
    program = None
    try:
        xin = x_input_c(display)
        if args.shots:
            os.makedirs(args.shots, exist_ok=True)
        program = subprocess.Popen([args.program, "--image", image], env=env, cwd=work)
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
        rows = wait_for("the volume page after Back",
                        lambda: list_rows(app, "Select the drive you want to scan"), program)

        # The results page: scan the FAT volume, open a folder, tick, recover, compare.
        fat_row = [r for r in rows if r.startswith(image + "@1, ")]
        run.check(len(fat_row) == 1, "the FAT volume is listed once")
        volume_list = shown(app, "list", "Select the drive you want to scan")[0]
        choose(volume_list.getChildAtIndex(rows.index(fat_row[0])))
        press(shown(app, "push button", "Scan")[0])
        wait_for("the end of the FAT scan", lambda: shown(app, "push button", "Start"), program)
        documents = wait_for("the folder Documents in the tree",
                             lambda: folder_node(app, "Documents"), program)
        run.check(folder_node(app, "Photos") is not None, "the tree shows the folder Photos")
        xin.click(*centre(documents))
        report, resume = "Quarterly report final.txt", "Résumé Ångström.txt"
        cells = wait_for("the deleted files of Documents in the table", lambda: (
            file_cells(app) if {report, resume} <= set(file_cells(app) or {}) else None), program)
        run.check(not ticked(app, report) and not ticked(app, resume), "nothing is ticked yet")
        # A click on a row's box ticks it; a click on a name makes the row current without a
        # tick, and the space bar then ticks it.
        xin.click(*centre(cells[report][0]))
        wait_for("the tick of " + report, lambda: ticked(app, report), program)
        xin.click(*centre(file_cells(app)[resume][1]))
        run.check(not ticked(app, resume), "a click on a name ticks nothing")
        xin.key(XK_space)
        wait_for("the tick of " + resume + " by the space bar", lambda: ticked(app, resume),
                 program)
        run.check(ticked(app, report), "the space bar ticked the current row only")
        time.sleep(0.5)
        run.grab(app, "results")

        press(shown(app, "push button", "Recover")[0])
        dialog = wait_for("the folder dialog", lambda: named(
            app, "Choose a folder for the recovered files"), program)[0]
        entry = wait_for("the dialog's folder entry", lambda: [
            n for n in walk(dialog) if n.getRoleName() == "text" and showing(n)
            and n.getState().contains(pyatspi.STATE_EDITABLE)], program)[0]
        entry.queryEditableText().setTextContents(recovered)
        press(wait_for("the dialog's Choose button", lambda: [
            n for n in walk(dialog) if n.getRoleName() == "push button" and n.name == "Choose"
            and showing(n)], program)[0])
        finished = wait_for("the recovery's report", lambda: [
            n for n in walk(fresh(app)) if showing(n)
            and n.name.startswith("The recovery is finished.")], program)
        run.check("Files written: 2" in finished[0].name
                  and "Files that could not be written: 0" in finished[0].name,
                  "the report says 2 files written, 0 failed: %r" % finished[0].name)
        press(wait_for("the report's OK button", lambda: shown(app, "push button", "OK"),
                       program)[0])
        wait_for("the report to close", lambda: not [
            n for n in walk(fresh(app)) if showing(n)
            and n.name.startswith("The recovery is finished.")], program)
        written = files_below(recovered)
        run.check(written == sorted([report, resume]), "the folder holds both files: %s" % written)
        for name in written:
            run.check(same_bytes(os.path.join(recovered, name),
                                 os.path.join(originals, "fat", "Documents", name)),
                      name + " is byte for byte the original")
        wait_for("the recovered folder to be opened", lambda: os.path.exists(opened), program)
        with open(opened) as notes:
            run.check(notes.read().split() == ["file://" + recovered],
                      "the recovered folder is opened once")

        # A click on a picture's name previews it above the table.
        photos = folder_node(app, "Photos")
        xin.click(*centre(photos), count=2)  # a double click opens the folder
        holiday = wait_for("the folder Holiday 2024", lambda: folder_node(app, "Holiday 2024"),
                           program)
        xin.click(*centre(holiday))
        beach = "beach at sunrise.png"
        cells = wait_for("the deleted pictures", lambda: (
            file_cells(app) if beach in (file_cells(app) or {}) else None), program)
        run.check(len(cells) == 3, "Holiday 2024 lists its three deleted files: %s"
                  % sorted(cells))
        xin.click(*centre(cells[beach][1]))
        time.sleep(0.5)
        run.grab(app, "preview")
        press(shown(app, "push button", "Back")[0])
        wait_for("the volume page after the results page's Back",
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
        # Whatever failed, nothing of this run is left behind: the program, the display.
        if program is not None and program.poll() is None:
            program.kill()
            program.wait()
        if xin is not None:
            xin.close()
        server.terminate()
        server.wait()
        shutil.rmtree(work, ignore_errors=True)
    print("end-to-end: %d check(s) failed" % len(run.failures) if run.failures
          else "end-to-end: every check passed")
    return 1 if run.failures else 0


if __name__ == "__main__":
    sys.exit(main())
