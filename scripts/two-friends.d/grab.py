"""Quick looks at a part of an X display, many times a second, without the command-line tools
(import and xwd take longer than the 50 ms between looks): each look keeps only which pixels are
near white, as one bit a pixel.
"""

import ctypes
import threading
import time

ZPIXMAP = 2
ALL_PLANES = 0xFFFFFFFF


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int)]


_x = ctypes.cdll.LoadLibrary("libX11.so.6")
_x.XOpenDisplay.restype = ctypes.c_void_p
_x.XOpenDisplay.argtypes = [ctypes.c_char_p]
_x.XDefaultRootWindow.restype = ctypes.c_ulong
_x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
_x.XGetImage.restype = ctypes.POINTER(XImage)
_x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                         ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
_x.XFree.argtypes = [ctypes.c_void_p]
_x.XCloseDisplay.argtypes = [ctypes.c_void_p]

# A channel value at or above this counts as near white.
NEAR_WHITE = 235
_NEAR = bytes(1 if v >= NEAR_WHITE else 0 for v in range(256))


class Look:
    """One look: when (time.time(), the middle of the read), and the near-white bits, row by
    row, as one integer (a set bit per near-white pixel, one byte per pixel)."""

    def __init__(self, at, width, height, bits):
        self.at, self.width, self.height, self.bits = at, width, height, bits

    def count(self):
        return self.bits.bit_count()

    def shape(self):
        """The near-white pixels cut to their bounding box: (w, h, rows as bytes), or None."""
        raw = self.bits.to_bytes(self.width * self.height, "big")
        rows = [raw[y * self.width:(y + 1) * self.width] for y in range(self.height)]
        used = [y for y, row in enumerate(rows) if any(row)]
        if not used:
            return None
        left = min(row.index(1) for row in rows if any(row))
        right = max(len(row) - row[::-1].index(1) for row in rows if any(row))
        cut = tuple(rows[y][left:right] for y in range(used[0], used[-1] + 1))
        return (right - left, len(cut), cut)


class Grabber:
    """Looks at `box` (x, y, w, h) of `display` every `every` seconds on a thread of its own
    until stop(); looks() are what it saw."""

    def __init__(self, display, box, every=0.05):
        self.display, self.box, self.every = display, box, every
        self.looks = []
        self.failed = None
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)

    def start(self):
        self._thread.start()
        return self

    def stop(self):
        self._stop.set()
        self._thread.join(30)
        return self.looks

    def _run(self):
        display = _x.XOpenDisplay(self.display.encode())
        if not display:
            self.failed = f"cannot open {self.display}"
            return
        root = _x.XDefaultRootWindow(display)
        x, y, w, h = self.box
        next_at = time.monotonic()
        try:
            while not self._stop.is_set():
                before = time.time()
                image = _x.XGetImage(display, root, x, y, w, h, ALL_PLANES, ZPIXMAP)
                after = time.time()
                if not image:
                    self.failed = "XGetImage failed"
                    return
                im = image.contents
                stride = im.bytes_per_line
                data = ctypes.string_at(im.data, stride * h)
                _x.XFree(im.data)
                _x.XFree(image)
                # 32 bits a pixel, blue green red and a pad byte: near white when all three are.
                rows = b"".join(data[r * stride:r * stride + 4 * w] for r in range(h))
                blue = int.from_bytes(rows[0::4].translate(_NEAR), "big")
                green = int.from_bytes(rows[1::4].translate(_NEAR), "big")
                red = int.from_bytes(rows[2::4].translate(_NEAR), "big")
                self.looks.append(Look((before + after) / 2, w, h, blue & green & red))
                next_at += self.every
                pause = next_at - time.monotonic()
                if pause > 0:
                    time.sleep(pause)
                else:
                    next_at = time.monotonic()
        finally:
            _x.XCloseDisplay(display)


def stable_shapes(looks, least=2):
    """The shapes that held for `least` looks in a row, in order, each once, with the time of
    the last look that showed it: [(at, shape)]."""
    found = []
    run_shape, run_length = None, 0
    for look in looks:
        shape = look.shape()
        if shape is not None and shape == run_shape:
            run_length += 1
        else:
            run_shape, run_length = shape, 1
        if shape is None or run_length < least:
            continue
        if found and found[-1][1] == shape:
            found[-1] = (look.at, shape)
        else:
            found.append((look.at, shape))
    return found
