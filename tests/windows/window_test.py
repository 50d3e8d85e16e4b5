#!/usr/bin/env python3
"""window_test.py SOURCE_DIR BUILD_DIR LAUNCHER: the Windows launcher's window
under wine on a private Xvfb display.

Lays out a launcher folder (the program and its pictures, the service on a
closed port of loopback), starts it under wine, and reads the X server's own
pixels (Xvfb keeps its screen in a file): the window shows the form's
background picture where the form lies; a click on the options button opens
the options panel; a second launcher shows the system's message box, which
Return answers; dragging the title strip moves the window; a click on the
close button ends the program. With
VEQ_WINDOW_SHOTS=DIR the window's screenshots are saved there
(windows_window_start.png, windows_window_options.png,
windows_window_message_box.png). Xvfb and every wine process of the test's
own wine prefix are ended at the end."""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib

SCREEN = (1280, 800)


def fail(text):
    print("FAILED: " + text)
    sys.exit(1)


def read_png(path):
    """The pixels of an 8-bit RGB or RGBA PNG file, as rows of (r, g, b, a)."""
    data = open(path, "rb").read()
    pos, idat, width, height, kind = 8, b"", 0, 0, 0
    while pos < len(data):
        size, tag = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + size]
        if tag == b"IHDR":
            width, height, depth, kind, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or kind not in (2, 6) or interlace:
                fail(path + ": not an 8-bit RGB(A) picture")
        elif tag == b"IDAT":
            idat += body
        pos += size + 12
    channels = 4 if kind == 6 else 3
    raw, stride = zlib.decompress(idat), width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind_of_filter = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind_of_filter == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind_of_filter == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind_of_filter == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind_of_filter == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 0xFF
        rows.append([tuple(line[x * channels:x * channels + 3]) + ((line[x * channels + 3],) if channels == 4 else (255,))
                     for x in range(width)])
        previous = line
    return width, height, rows


def write_png(path, width, height, rgb_rows):
    def chunk(tag, body):
        return struct.pack(">I", len(body)) + tag + body + struct.pack(">I", zlib.crc32(tag + body) & 0xFFFFFFFF)
    raw = b"".join(b"\0" + bytes(row) for row in rgb_rows)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                  chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


class Screen:
    """The X screen as Xvfb last wrote it (an XWD file, 32 bits a pixel)."""

    def __init__(self, path):
        data = open(path, "rb").read()
        header = struct.unpack(">25I", data[:100])
        self.width, self.height, self.stride = header[4], header[5], header[12]
        self.pixels = data[header[0] + header[19] * 12:]

    def at(self, x, y):
        i = y * self.stride + x * 4
        b, g, r = self.pixels[i], self.pixels[i + 1], self.pixels[i + 2]
        return (r, g, b)

    def lit_box(self):
        """The smallest rectangle holding every pixel that is not black."""
        xs, ys = [], []
        for y in range(0, self.height, 2):
            row = self.pixels[y * self.stride:(y + 1) * self.stride]
            lit = [x for x in range(0, self.width, 2) if row[x * 4] | row[x * 4 + 1] | row[x * 4 + 2]]
            if lit:
                xs += [lit[0], lit[-1]]
                ys.append(y)
        if not ys:
            return None
        return min(xs), min(ys), max(xs) - min(xs) + 2, max(ys) - min(ys) + 2

    def save(self, path, x, y, w, h):
        write_png(path, w, h, [b"".join(bytes(self.at(x + i, y + j)) for i in range(w)) for j in range(h)])


def near(a, b, tolerance):
    return all(abs(p - q) <= tolerance for p, q in zip(a, b))


def wait_for(what, check, seconds, process=None):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        result = check()
        if result:
            return result
        if process is not None and process.poll() is not None:
            fail("%s: the launcher ended (status %d) first" % (what, process.returncode))
        time.sleep(0.2)
    fail(what + ": not within %d s" % seconds)


def start_xvfb(fb, log_path):
    """A private Xvfb and its display name. Xvfb writes the number and then a
    line end in two writes, and ends ("Cannot write display number") if the
    pipe was closed between them: the line is read whole first."""
    read_fd, write_fd = os.pipe()
    with open(log_path, "ab") as log:
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "%dx%dx24" % SCREEN,
                                 "-fbdir", fb, "-nolisten", "tcp", "-nocursor"],
                                pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=log)
    os.close(write_fd)
    line = b""
    while not line.endswith(b"\n"):
        more = os.read(read_fd, 16)
        if not more:
            break
        line += more
    os.close(read_fd)
    if not line.endswith(b"\n") or xvfb.poll() is not None:
        xvfb.kill()
        xvfb.wait()
        fail("Xvfb did not start (%s):\n%s" % (log_path, open(log_path, errors="replace").read()))
    return xvfb, ":" + line.decode().strip()


def main():
    src, build, launcher = sys.argv[1:4]
    work = os.path.join(build, "window_test")
    shutil.rmtree(work, ignore_errors=True)
    app, fb = os.path.join(work, "app"), os.path.join(work, "fb")
    os.makedirs(app)
    os.makedirs(fb)
    shutil.copy(launcher, app)
    pictures = os.path.join(src, "launcher", "resources", "LancherRes")
    shutil.copytree(pictures, os.path.join(app, "LancherRes"))
    # Nothing listens on port 9 of loopback: the service is not reachable,
    # and no request leaves the machine.
    with open(os.path.join(app, "api_url.txt"), "w") as urls:
        urls.write("https://127.0.0.1:9/api/get-version-info\nhttps://127.0.0.1:9/api/get-server-list\n"
                   "https://127.0.0.1:9/api/get-kv?k=\n")
    # A wine prefix of the window test's own: its wine server and desktop
    # see only this display, and are ended with it.
    prefix = os.path.join(build, "wineprefix-window")
    wine_env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all")
    wine_env.pop("VEQ_BACKEND", None)
    xvfb, display = start_xvfb(fb, os.path.join(work, "xvfb.log"))
    program = None
    try:
        wine_env["DISPLAY"] = display
        started = time.monotonic()
        program = subprocess.Popen([os.path.join(src, "cmake", "wine-run"), prefix, os.path.join(app, os.path.basename(launcher))],
                                   cwd=app, env=wine_env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        screen_file = os.path.join(fb, "Xvfb_screen0")

        # The window: the form's size, centred, the background picture drawn
        # over all of it.
        def window_shown():
            # Xvfb may name its display before it has made the screen's file.
            if not os.path.exists(screen_file):
                return None
            box = Screen(screen_file).lit_box()
            return box if box and box[2] >= 900 and box[3] >= 500 else None
        left, top, width, height = wait_for("the window", window_shown, 60, program)
        print("window at %d,%d, %d x %d, %.1f s after start" % (left, top, width, height, time.monotonic() - started))
        if abs(left - (SCREEN[0] - width) // 2) > 2 or abs(top - (SCREEN[1] - height) // 2) > 2:
            fail("the window is not centred")
        bg_width, bg_height, bg = read_png(os.path.join(pictures, "launcherBG.png"))
        # Places where only the background picture is drawn: the sky, the
        # moon, the hills (fractions of the form).
        places = [(0.05, 0.15), (0.40, 0.30), (0.70, 0.22), (0.30, 0.80), (0.60, 0.70), (0.50, 0.55)]

        def background_drawn():
            screen = Screen(screen_file)
            misses = []
            for fx, fy in places:
                seen = screen.at(left + int(fx * width), top + int(fy * height))
                wanted = bg[int(fy * bg_height)][int(fx * bg_width)][:3]
                if not near(seen, wanted, 24):
                    misses.append("at %.2f,%.2f %s, the picture %s" % (fx, fy, seen, wanted))
            return "ok" if not misses else None
        wait_for("the background picture in the window", background_drawn, 10, program)
        # And in its place to the pixel: the moon's left and top edges (the
        # first bright pixel on the lines through its centre) lie where the
        # picture scaled to the form puts them.
        screen = Screen(screen_file)

        def first_bright(points):
            return next((i for i, colour in enumerate(points) if sum(colour[:3]) > 600), None)
        row, column = int(0.278 * height), int(0.693 * width)
        edges = {
            "left": (first_bright([screen.at(left + x, top + row) for x in range(width // 2, width)]),
                     first_bright([bg[int(0.278 * bg_height)][x] for x in range(bg_width // 2, bg_width)]),
                     width / bg_width),
            "top": (first_bright([screen.at(left + column, top + y) for y in range(height // 10, height // 2)]),
                    first_bright([bg[y][int(0.693 * bg_width)] for y in range(bg_height // 10, bg_height // 2)]),
                    height / bg_height),
        }
        for name, (seen, wanted, scale) in edges.items():
            if seen is None or wanted is None or abs(seen - wanted * scale) > 1.5:
                fail("the moon's %s edge at %s in the window, the picture puts it at %.1f" % (name, seen, wanted * scale))
        before = Screen(screen_file)
        if os.environ.get("VEQ_WINDOW_SHOTS"):
            before.save(os.path.join(os.environ["VEQ_WINDOW_SHOTS"], "windows_window_start.png"), left, top, width, height)

        def click(x, y):
            subprocess.run(["xdotool", "mousemove", str(left + x), str(top + y), "sleep", "0.2", "click", "1"],
                           env=wine_env, check=True)

        # The options button (anchored to the bottom right): the options
        # panel, the size of its picture control, appears left of it.
        click(width - 57, height - 50)

        def panel_open():
            # Not the title strip and the message line (their texts change
            # on their own), nor the options button (its hover picture).
            after = Screen(screen_file)
            changed = [(x, y) for y in range(top + 50, top + height - 30, 3) for x in range(left, left + width, 3)
                       if not near(after.at(x, y), before.at(x, y), 8) and
                       not (x > left + width - 85 and y > top + height - 80)]
            if not changed:
                return None
            xs, ys = [p[0] for p in changed], [p[1] for p in changed]
            return min(xs), min(ys), max(xs) - min(xs), max(ys) - min(ys)
        box = wait_for("the options panel", panel_open, 10, program)
        if os.environ.get("VEQ_WINDOW_SHOTS"):
            time.sleep(0.5)
            Screen(screen_file).save(os.path.join(os.environ["VEQ_WINDOW_SHOTS"], "windows_window_options.png"),
                                     left, top, width, height)
        print("options panel at %d,%d, %d x %d, %.1f s after start" %
              (box[0] - left, box[1] - top, box[2], box[3], time.monotonic() - started))
        # The panel's picture control is 265 x 254; the play button covers
        # its bottom edge.
        if abs(box[2] - 265) > 10 or abs(box[3] - 254) > 10:
            fail("what changed is not the options panel (265 x 254)")

        # A second launcher in the same folder says so in the system's
        # message box (caption "错误"), which Return answers; it then ends
        # with a failure status and the first one goes on.
        second = subprocess.Popen(program.args, cwd=app, env=wine_env, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        try:
            def box_window():
                found = subprocess.run(["xdotool", "search", "--name", "^错误$"], env=wine_env,
                                       capture_output=True, text=True).stdout.split()
                return found[0] if found else None
            box_id = wait_for("the second launcher's message box", box_window, 30, second)
            if os.environ.get("VEQ_WINDOW_SHOTS"):
                time.sleep(0.5)
                Screen(screen_file).save(os.path.join(os.environ["VEQ_WINDOW_SHOTS"], "windows_window_message_box.png"),
                                         left, top, width, height)
            subprocess.run(["xdotool", "windowfocus", "--sync", box_id, "key", "Return"], env=wine_env, check=True)
            try:
                status = second.wait(timeout=15)
            except subprocess.TimeoutExpired:
                fail("Return did not answer the second launcher's box")
        finally:
            if second.poll() is None:
                second.kill()
                second.wait()
        print("the second launcher's box was answered; it ended with status %d, %.1f s after start" %
              (status, time.monotonic() - started))
        if status == 0 or program.poll() is not None:
            fail("the second launcher ended with status 0, or the first one ended too")

        # Dragging the title strip moves the window with the pointer.
        subprocess.run(["xdotool", "mousemove", str(left + 300), str(top + 20), "mousedown", "1",
                        "mousemove", str(left + 330), str(top + 40), "sleep", "0.2",
                        "mousemove", str(left + 360), str(top + 60), "sleep", "0.3", "mouseup", "1"],
                       env=wine_env, check=True)

        def moved():
            box = Screen(screen_file).lit_box()
            return box if box and abs(box[0] - (left + 60)) <= 2 and abs(box[1] - (top + 40)) <= 2 else None
        left, top, _, _ = wait_for("the window 60, 40 pixels further", moved, 10, program)
        print("dragged to %d,%d" % (left, top))

        # The close button (anchored to the top right) ends the program.
        click(width - 24, 23)
        try:
            status = program.wait(timeout=15)
        except subprocess.TimeoutExpired:
            fail("the launcher did not end after the close button's click")
        print("the close button ended the launcher with status %d" % status)
        if status != 0:
            print(program.stdout.read().decode(errors="replace"))
            fail("the launcher ended with status %d" % status)
        print("passed in %.1f s" % (time.monotonic() - started))
    finally:
        if program is not None and program.poll() is None:
            program.kill()
            program.wait()
        subprocess.run(["wineserver", "-k"], env=wine_env, stderr=subprocess.DEVNULL)
        xvfb.terminate()
        xvfb.wait()


if __name__ == "__main__":
    main()
