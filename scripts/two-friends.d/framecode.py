"""A film whose every frame shows its own number, and the reader of that number on a screenshot.

Each frame is grey with a band of full-height columns across its middle: a red column, twelve
columns that are white or black (the frame's number, most significant first), a blue column.
The columns run the film's whole height, so any row of the screen through the film reads the
number, whatever covers the rest; the red and blue columns, a fixed distance apart, find the
film on a screenshot. At 25 frames a second, frame n starts at n × 40 ms."""

import os
import subprocess

WIDTH, HEIGHT, RATE = 320, 180, 25
FRAME_MS = 1000 // RATE
BITS = 12
COLUMN = 16
LEFT = (WIDTH - (BITS + 2) * COLUMN) // 2
GREY, WHITE, BLACK = b"\x80\x80\x80", b"\xff\xff\xff", b"\x00\x00\x00"
RED, BLUE = b"\xff\x00\x00", b"\x00\x00\xff"


def _row(number):
    columns = [RED] + [WHITE if number >> (BITS - 1 - i) & 1 else BLACK for i in range(BITS)]
    columns.append(BLUE)
    return (GREY * LEFT + b"".join(c * COLUMN for c in columns)
            + GREY * (WIDTH - LEFT - len(columns) * COLUMN))


def make(path, seconds):
    """A VP8 WebM of `seconds` seconds, a key frame every second so seeks land close."""
    frames = seconds * RATE
    if frames >= 1 << BITS:
        raise ValueError("the film is longer than its code counts")
    encoder = subprocess.Popen(
        ["gst-launch-1.0", "-q", "fdsrc", "fd=0", "!",
         "rawvideoparse", f"width={WIDTH}", f"height={HEIGHT}", "format=rgb",
         f"framerate={RATE}/1", "!", "videoconvert", "!", "vp8enc", "deadline=1",
         "target-bitrate=1500000", f"keyframe-max-dist={RATE}", "!", "webmmux", "!",
         "filesink", f"location={path}"], stdin=subprocess.PIPE)
    for n in range(frames):
        encoder.stdin.write(_row(n) * HEIGHT)
    encoder.stdin.close()
    if encoder.wait(timeout=600) != 0:
        raise RuntimeError(f"gst-launch could not make {path}")
    os.chmod(path, 0o644)
    return path


def screenshot(display):
    """The whole screen of an X display as (width, height, RGB bytes)."""
    data = subprocess.run(["import", "-display", display, "-window", "root", "-depth", "8",
                           "ppm:-"], capture_output=True, check=True, timeout=60).stdout
    return parse_ppm(data)


def parse_ppm(data):
    fields, at = [], 2
    if data[:2] != b"P6":
        raise ValueError("not a binary PPM")
    while len(fields) < 3:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at) + 1
            continue
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(int(data[at:end]))
        at = end
    width, height, top = fields
    if top != 255:
        raise ValueError("only 8-bit PPMs are read")
    return width, height, data[at + 1:at + 1 + width * height * 3]


def _is_red(p):
    return p[0] > 170 and p[1] < 90 and p[2] < 90


def _is_blue(p):
    return p[2] > 170 and p[0] < 90 and p[1] < 90


def _read_row(pixels, width, y):
    """The number on row y, or None when no red…blue band with clean columns crosses it."""
    row = pixels[y * width * 3:(y + 1) * width * 3]
    at = lambda x: row[x * 3:x * 3 + 3]
    x = 0
    while x < width:
        if not _is_red(at(x)):
            x += 1
            continue
        start = x
        while x < width and _is_red(at(x)):
            x += 1
        red = x - start
        if red < 4:
            continue
        # The blue column starts 13 columns after the red one starts.
        column = red
        for guess in (red, red - 1, red + 1):
            b = start + 13 * guess
            if b + 2 < width and _is_blue(at(b + 1)) and _is_blue(at(b + 2)):
                column = guess
                break
        else:
            continue
        # The blue column's left edge fixes the width of a column more finely.
        b = start + 13 * column
        while b > start and _is_blue(at(b - 1)):
            b -= 1
        column = (b - start) / 13
        number = 0
        for i in range(BITS):
            p = at(int(start + (i + 1.5) * column))
            light = (p[0] + p[1] + p[2]) / 3
            if 70 < light < 185 or max(p) - min(p) > 70:
                number = None
                break
            number = number * 2 + (light >= 185)
        if number is not None:
            return number
    return None


def read(shot, rows=None):
    """The frame number the film on a screenshot shows: the number most rows agree on."""
    width, height, pixels = shot
    seen = {}
    for y in rows or range(4, height - 4, 6):
        number = _read_row(pixels, width, y)
        if number is not None:
            seen[number] = seen.get(number, 0) + 1
    if not seen:
        return None
    return max(seen, key=lambda n: seen[n])
