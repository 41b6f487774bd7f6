"""A real browser for the Vezor story: chromium, headless, with the extension folder Ann's program
saved, on a film page that the browser takes for YouTube's (its address is mapped to a local
https server with a certificate made for the run), driven over the DevTools protocol with the
standard library only.
"""

import base64
import functools
import http.server
import json
import os
import re
import shutil
import socket
import ssl
import struct
import subprocess
import tempfile
import threading
import time

FILM_HOST = "www.youtube.com"
FILM_URL = f"https://{FILM_HOST}/watch?v=dovelfennet"
FILM_SECONDS = 120
# One word: the test program prints the room's film title among fields split at spaces.
FILM_TITLE = "Meadow"


def make_film(folder):
    """A WebM of moving colour bars and a quiet tone (VP8 and Vorbis: Chromium seeks in it)."""
    path = os.path.join(folder, "film.webm")
    frames = FILM_SECONDS * 25
    subprocess.run(
        ["gst-launch-1.0", "-q", "videotestsrc", f"num-buffers={frames}", "pattern=smpte",
         "horizontal-speed=2", "!", "video/x-raw,width=320,height=180,framerate=25/1", "!",
         "vp8enc", "deadline=1", "!", "webmmux", "name=mux", "!", "filesink",
         f"location={path}", "audiotestsrc", f"num-buffers={frames}", "samplesperbuffer=1920",
         "volume=0.1", "!", "audio/x-raw,rate=48000", "!", "audioconvert", "!", "vorbisenc",
         "!", "mux."], check=True, timeout=300)
    with open(os.path.join(folder, "watch"), "w") as page:
        page.write("<!doctype html><meta charset=utf-8><title>" + FILM_TITLE + "</title>"
                   "<video id=film src=\"/film.webm\" width=640 height=360 controls></video>")
    return path


class FilmHandler(http.server.BaseHTTPRequestHandler):
    """The page and the film, with byte ranges so the film can seek."""

    def __init__(self, *args, folder, **kwargs):
        self.folder = folder
        super().__init__(*args, **kwargs)

    def log_message(self, *args):
        pass

    def do_GET(self):
        name = "watch" if self.path.startswith("/watch") else self.path.lstrip("/")
        path = os.path.join(self.folder, name)
        if name not in ("watch", "film.webm") or not os.path.isfile(path):
            self.send_error(404)
            return
        with open(path, "rb") as file:
            data = file.read()
        kind = "text/html; charset=utf-8" if name == "watch" else "video/webm"
        asked = re.match(r"bytes=(\d+)-(\d*)", self.headers.get("Range", ""))
        first, last = 0, len(data) - 1
        if asked:
            first = min(int(asked.group(1)), len(data))
            last = min(int(asked.group(2)), len(data) - 1) if asked.group(2) else last
            self.send_response(206)
            self.send_header("Content-Range", f"bytes {first}-{last}/{len(data)}")
        else:
            self.send_response(200)
        self.send_header("Content-Type", kind)
        self.send_header("Accept-Ranges", "bytes")
        self.send_header("Content-Length", str(last - first + 1))
        self.end_headers()
        try:
            self.wfile.write(data[first:last + 1])
        except OSError:
            pass


def frame(data, mask):
    head = bytes([0x81])
    size = len(data)
    bit = 0x80 if mask else 0
    if size < 126:
        head += bytes([bit | size])
    elif size < 65536:
        head += bytes([bit | 126]) + struct.pack(">H", size)
    else:
        head += bytes([bit | 127]) + struct.pack(">Q", size)
    if mask:
        key = os.urandom(4)
        data = bytes(b ^ key[i % 4] for i, b in enumerate(data))
        head += key
    return head + data


class DevTools:
    """The browser's DevTools protocol over its WebSocket: commands and their answers."""

    def __init__(self, port, path):
        self.socket = socket.create_connection(("127.0.0.1", port), timeout=60)
        key = base64.b64encode(os.urandom(16)).decode()
        self.socket.sendall((f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n"
                             "Upgrade: websocket\r\nConnection: Upgrade\r\n"
                             f"Sec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n")
                            .encode())
        head = b""
        while b"\r\n\r\n" not in head:
            head += self.socket.recv(1)
        self.next = 0
        self.answers = {}
        self.lock = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()

    def _exactly(self, count):
        data = b""
        while len(data) < count:
            more = self.socket.recv(count - len(data))
            if not more:
                raise OSError("closed")
            data += more
        return data

    def _read(self):
        try:
            while True:
                first, second = self._exactly(2)
                size = second & 127
                if size == 126:
                    size = struct.unpack(">H", self._exactly(2))[0]
                elif size == 127:
                    size = struct.unpack(">Q", self._exactly(8))[0]
                data = self._exactly(size)
                if first & 15 != 1:
                    continue
                message = json.loads(data)
                if "id" in message:
                    with self.lock:
                        self.answers[message["id"]] = message
                        self.lock.notify_all()
        except (OSError, ValueError):
            return

    def call(self, method, params=None, session=None, patience=60):
        with self.lock:
            self.next += 1
            ident = self.next
        message = {"id": ident, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        self.socket.sendall(frame(json.dumps(message).encode(), True))
        with self.lock:
            if not self.lock.wait_for(lambda: ident in self.answers, patience):
                raise RuntimeError(f"DevTools: no answer to {method}")
            answer = self.answers.pop(ident)
        if "error" in answer:
            raise RuntimeError(f"DevTools: {method}: {answer['error']}")
        return answer["result"]


class Browser:
    """Chromium with the extension, on a film site that takes YouTube's address."""

    def __init__(self, extension, log_folder):
        self.home = tempfile.mkdtemp(prefix="df-browser-")
        make_film(self.home)
        certificate = os.path.join(self.home, "site.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                        "-subj", f"/CN={FILM_HOST}", "-addext", f"subjectAltName=DNS:{FILM_HOST}",
                        "-keyout", certificate, "-out", certificate],
                       check=True, capture_output=True, timeout=60)
        handler = functools.partial(FilmHandler, folder=self.home)
        self.site = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(certificate)
        self.site.socket = context.wrap_socket(self.site.socket, server_side=True)
        threading.Thread(target=self.site.serve_forever, daemon=True).start()
        site_port = self.site.server_address[1]

        profile = os.path.join(self.home, "profile")
        arguments = [shutil.which("chromium"), "--headless=new", f"--user-data-dir={profile}",
                     f"--load-extension={extension}",
                     f"--disable-extensions-except={extension}",
                     f"--host-resolver-rules=MAP {FILM_HOST}:443 127.0.0.1:{site_port}",
                     "--ignore-certificate-errors", "--remote-debugging-address=127.0.0.1",
                     "--remote-debugging-port=0", "--no-first-run", "--no-default-browser-check",
                     "--disable-background-networking", "--disable-component-update",
                     "--disable-gpu", "about:blank"]
        if os.geteuid() == 0:
            arguments.insert(1, "--no-sandbox")
        self.log = open(os.path.join(log_folder, "chromium.log"), "w")
        self.process = subprocess.Popen(arguments, stdout=self.log, stderr=subprocess.STDOUT)
        active = os.path.join(profile, "DevToolsActivePort")
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            if os.path.exists(active) and len(open(active).read().split()) == 2:
                break
            time.sleep(0.2)
        port, path = open(active).read().split()
        self.tools = DevTools(int(port), path)
        self.session = None

    def open_film(self):
        target = self.tools.call("Target.createTarget", {"url": FILM_URL})["targetId"]
        self.session = self.tools.call("Target.attachToTarget",
                                       {"targetId": target, "flatten": True})["sessionId"]

    def evaluate(self, expression, gesture=False):
        result = self.tools.call("Runtime.evaluate", {"expression": expression,
                                                      "returnByValue": True,
                                                      "awaitPromise": True,
                                                      "userGesture": gesture}, self.session)
        return result.get("result", {}).get("value")

    def film(self):
        """The page's film: [currentTime, paused, volume], or None before it is there."""
        return self.evaluate("(() => { const v = document.getElementById('film');"
                             " return v ? [v.currentTime, v.paused, v.volume] : null; })()")

    def person(self, action):
        """The person's own doing in the page: a key they press (Shift, which does nothing by
        itself), and the page's player acting on it with a click's user activation."""
        for kind in ("rawKeyDown", "keyUp"):
            self.tools.call("Input.dispatchKeyEvent",
                            {"type": kind, "key": "Shift", "code": "ShiftLeft",
                             "windowsVirtualKeyCode": 16}, self.session)
        self.evaluate("(() => { const v = document.getElementById('film'); " + action
                      + "; return true; })()", gesture=True)

    def close(self):
        if self.process.poll() is not None:
            return
        try:
            self.tools.call("Browser.close", patience=10)
        except (RuntimeError, OSError):
            pass
        try:
            self.process.wait(30)
        except subprocess.TimeoutExpired:
            self.process.kill()
        self.site.shutdown()
        shutil.rmtree(self.home, ignore_errors=True)
