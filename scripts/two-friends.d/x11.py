"""Small questions to the X server that the command-line tools do not answer.

  x11.py compositing     exit 0 when a compositing manager owns _NET_WM_CM_S0 of screen 0
"""

import ctypes
import sys


def compositing():
    x = ctypes.cdll.LoadLibrary("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XGetSelectionOwner.restype = ctypes.c_ulong
    x.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x.XOpenDisplay(None)
    if not display:
        return False
    owner = x.XGetSelectionOwner(display, x.XInternAtom(display, b"_NET_WM_CM_S0", 0))
    x.XCloseDisplay(display)
    return owner != 0


if __name__ == "__main__":
    if sys.argv[1:] == ["compositing"]:
        sys.exit(0 if compositing() else 1)
    sys.exit(2)
