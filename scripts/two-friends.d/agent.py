"""One friend's hands and eyes inside that friend's desktop session.

Reads one JSON request a line on stdin and answers one JSON line on stdout:
  {"op": "start"}                      starts the program (accessibility always on); with
                                       "env": {...} these variables besides
  {"op": "running"}                    whether it still runs
  {"op": "look"}                       what the program shows now: every showing element
  {"op": "click", "x": X, "y": Y}      a left click at a point of the screen ("button": 3 for
                                       a right click)
  {"op": "type", "text": T}            typing into whatever has the focus
  {"op": "key", "key": K}              one key (xdotool names: Return, ctrl+a)
  {"op": "windows"}                    the program's top-level windows, showing or not
  {"op": "minimise"}                   minimises the program's window
  {"op": "restore"}                    brings the minimised window back to the front
  {"op": "drag", "x", "y", "dx", "dy"} presses at a point, moves by (dx, dy) in steps, releases
  {"op": "x", "args": [...]}           xprop, xwininfo or xdotool with these arguments; output
  {"op": "resize", "width": W, "height": H}   resizes the program's window
  {"op": "stop"}                       ends the program
  {"op": "tray", "on": B}              starts (or ends) a tray with a 48-pixel strut on the left
  {"op": "close"}                      asks the window manager to close the program's window
  {"op": "move", "x": X, "y": Y}       moves the program's window (visible or not)
  {"op": "lose", "x": X, "y": Y}       puts the program's window at X, Y wherever that is: the
                                       window manager (which keeps a moved window partly on
                                       the screen) ends, the window moves, it starts again;
                                       "moved" is the time.monotonic() of the move,
                                       "moved_at" its time.time(), "managed_at" the
                                       time.time() the window manager was back
  {"op": "state"}                      the program's window as X sees it: mapped, iconic,
                                       active (the window manager's active window), where
  {"op": "again"}                      a second start of the program, waited for: its exit code
  {"op": "log"}                        the program's log
  {"op": "host"}                       a StatusNotifierItem host and a mocked notification
                                       server on the session bus
  {"op": "bus", "args": [...]}         one gdbus call on the session bus: its output
  {"op": "pulse"}                      a sound server of this session whose microphone is a
                                       null sink's monitor, for the programs started afterwards
  {"op": "dock"}                        a dock reserving the bottom 40 pixels of the screen
  {"op": "run", "args": [...]}          one command in this session (xprop, pactl…): its output
  {"op": "press", "name": N}           the first showing element named N, pressed through its
                                       accessible action (as a screen reader does), not a click;
                                       with "role": R the first element of that role, showing
                                       or not
  {"op": "power", "profile": P}        a system bus of this session with logind and
                                       power-profiles-daemon mocked (profile P; null: an
                                       empty bus), for the programs started afterwards;
                                       "bus" with "system": true
                                       calls on it
The story decides what to click from what "look" returns; the agent only reports and acts.
"""

import json
import os
import subprocess
import sys
import time

import pyatspi

NAME, BUNDLE = sys.argv[1], sys.argv[2]
program = None
hidden = None  # the window minimise() hid, for restore()
tray = None
known = None  # the program's window id, once seen


def log(text):
    print(f"[{NAME}] {text}", file=sys.stderr, flush=True)


def xdotool(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=30)


def window():
    out = xdotool("search", "--onlyvisible", "--name", "^Dovel Fennet$").stdout.split()
    # The companion's characters have a window of the same name, kept out of the taskbar.
    own = [w for w in out if "SKIP_TASKBAR" not in subprocess.run(
        ["xprop", "-id", w, "_NET_WM_STATE"], capture_output=True, text=True).stdout]
    return own[0] if own else (out[0] if out else None)


def minimise():
    shown = window()
    if shown is None:
        raise RuntimeError("no window to minimise")
    global hidden
    hidden = shown
    xdotool("windowminimize", "--sync", shown)
    return {"window": shown, "showing": window() is not None}


def restore():
    if hidden is None:
        raise RuntimeError("no window was minimised")
    xdotool("windowactivate", "--sync", hidden)
    return {"showing": window() is not None}


def any_window():
    """The program's window, showing or not: the one seen last, else the visible one."""
    global known
    shown = window()
    if shown is not None:
        known = shown
    return known


def set_tray(on):
    global tray
    if on and tray is None:
        tray = subprocess.Popen(["trayer", "--edge", "left", "--align", "top", "--widthtype",
                                 "pixel", "--width", "600", "--heighttype", "pixel", "--height",
                                 "48", "--SetDockType", "true", "--SetPartialStrut", "true",
                                 "--expand", "false", "--transparent", "false"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(1.0)
    elif not on and tray is not None:
        tray.terminate()
        tray.wait(10)
        tray = None
    return {"tray": tray is not None}


def state():
    found = any_window()
    if found is None:
        return {"window": None}
    info = subprocess.run(["xwininfo", "-id", found], capture_output=True, text=True).stdout
    wm = subprocess.run(["xprop", "-id", found, "WM_STATE"], capture_output=True, text=True).stdout
    place = {}
    for line in info.splitlines():
        line = line.strip()
        for key, name in (("Absolute upper-left X:", "x"), ("Absolute upper-left Y:", "y"),
                          ("Width:", "w"), ("Height:", "h"), ("Map State:", "map")):
            if line.startswith(key):
                place[name] = line[len(key):].strip()
    active = xdotool("getactivewindow").stdout.strip()
    tree = subprocess.run(["xwininfo", "-tree", "-id", found], capture_output=True,
                          text=True).stdout
    parent = [line for line in tree.splitlines() if "Parent window id:" in line]
    return {"window": found, "mapped": place.get("map") == "IsViewable",
            "iconic": "Iconic" in wm, "active": active == found,
            "framed": bool(parent) and "(the root window)" not in parent[0], **place}


def window_manager_up():
    return subprocess.run(["wmctrl", "-m"], capture_output=True, timeout=30).returncode == 0


def lose(x, y):
    found = any_window()
    if found is None:
        raise RuntimeError("no window to move")
    # Openbox keeps 10 % of a window it moves on the screen, and leaves windows where they are
    # when it starts; so it steps aside for the move.
    subprocess.run(["openbox", "--exit"], capture_output=True, timeout=30)
    for _ in range(300):
        if not window_manager_up():
            break
        time.sleep(0.05)
    else:
        raise RuntimeError("the window manager did not end")
    xdotool("windowmove", "--sync", found, str(x), str(y))
    moved, moved_at = time.monotonic(), time.time()
    again = open(os.path.join(os.environ["HOME"], "openbox-again.log"), "ab")
    helpers.append(subprocess.Popen(["openbox", "--sm-disable"], stdout=again,
                                    stderr=subprocess.STDOUT))
    for _ in range(300):
        if window_manager_up():
            break
        time.sleep(0.05)
    return {"window": found, "moved": moved, "moved_at": moved_at, "managed_at": time.time()}


def again():
    env = dict(os.environ)
    env.update(QT_QPA_PLATFORM="xcb")
    second = subprocess.run([os.path.join(BUNDLE, "DovelFennet")], env=env, timeout=120,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return {"code": second.returncode}


def program_log():
    path = os.path.join(os.environ["XDG_DATA_HOME"], "Dovel Fennet", "logs", "dovel.log")
    try:
        with open(path, encoding="utf-8") as file:
            return {"log": file.read()}
    except OSError:
        return {"log": ""}


helpers = []


def host():
    here = os.path.dirname(os.path.abspath(__file__))
    for command in (["/usr/bin/python3", os.path.join(here, "sni_host.py")],
                    ["/usr/bin/python3", "-m", "dbusmock", "--template", "notification_daemon"]):
        helpers.append(subprocess.Popen(command, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL))
    for name in ("org.kde.StatusNotifierWatcher", "org.freedesktop.Notifications"):
        for _ in range(300):
            out = bus(["call", "--dest", "org.freedesktop.DBus", "--object-path",
                       "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner",
                       name])["out"]
            if "true" in out:
                break
            time.sleep(0.1)
    return {}


system_bus = None  # the address of this session's own system bus


def power(profile):
    global system_bus
    daemon = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                              stdout=subprocess.PIPE, text=True)
    helpers.append(daemon)
    system_bus = daemon.stdout.readline().strip()
    env = dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS=system_bus)
    services = () if profile is None else (
            (["-m", "dbusmock", "--system", "--template", "logind"], "org.freedesktop.login1"),
            (["-m", "dbusmock", "--system", "--template", "power_profiles_daemon",
              "--parameters", json.dumps({"ActiveProfile": profile})],
             "net.hadess.PowerProfiles"))
    for command, name in services:
        helpers.append(subprocess.Popen(["/usr/bin/python3", *command], env=env,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        for _ in range(300):
            if "true" in bus(["call", "--dest", "org.freedesktop.DBus", "--object-path",
                              "/org/freedesktop/DBus", "--method",
                              "org.freedesktop.DBus.NameHasOwner", name], True)["out"]:
                break
            time.sleep(0.1)
    return {"address": system_bus}


def pulse():
    helpers.append(subprocess.Popen(["pulseaudio", "--daemonize=no", "--exit-idle-time=-1",
                                     "--disallow-exit", "-n", "--load=module-native-protocol-unix",
                                     "--load=module-null-sink sink_name=room",
                                     "--load=module-always-sink"],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
    for _ in range(300):
        if subprocess.run(["pactl", "info"], capture_output=True, timeout=30).returncode == 0:
            break
        time.sleep(0.1)
    subprocess.run(["pactl", "set-default-source", "room.monitor"], capture_output=True,
                   timeout=30)
    return {"info": subprocess.run(["pactl", "info"], capture_output=True, text=True,
                                   timeout=30).stdout}


dock = None


def set_dock():
    global dock
    if dock is None:
        dock = subprocess.Popen(["trayer", "--edge", "bottom", "--align", "left", "--widthtype",
                                 "percent", "--width", "100", "--heighttype", "pixel",
                                 "--height", "40", "--SetDockType", "true",
                                 "--SetPartialStrut", "true", "--expand", "false",
                                 "--transparent", "false"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        helpers.append(dock)
        time.sleep(1.0)
    return {}


def run_command(args):
    done = subprocess.run(args, capture_output=True, text=True, timeout=60)
    return {"out": done.stdout, "err": done.stderr, "code": done.returncode}


def bus(args, system=False):
    where = ["--system"] if system else ["--session"]
    env = dict(os.environ)
    if system_bus:
        env["DBUS_SYSTEM_BUS_ADDRESS"] = system_bus
    done = subprocess.run(["gdbus", *args[:1], *where, *args[1:]], capture_output=True,
                          text=True, timeout=60, env=env)
    return {"out": done.stdout, "err": done.stderr}


def start(extra=None):
    global program, known
    known = None
    env = dict(os.environ)
    env.update(QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1")
    env.update(extra or {})
    if system_bus:
        env["DBUS_SYSTEM_BUS_ADDRESS"] = system_bus
    env.pop("QT_SCALE_FACTOR", None)
    out = open(os.path.join(os.environ["HOME"], "program.out"), "ab")
    program = subprocess.Popen([os.path.join(BUNDLE, "DovelFennet")], env=env, stdout=out,
                               stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
    return {"pid": program.pid}


def application():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        try:
            if app is not None and program is not None and app.get_process_id() == program.pid:
                return app
        except Exception:
            continue
    return None


def element(node, states):
    try:
        box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        x, y, w, h = box.x, box.y, box.width, box.height
    except Exception:
        x = y = w = h = 0
    text = ""
    try:
        t = node.queryText()
        text = t.getText(0, min(t.characterCount, 2000))
    except Exception:
        pass
    return {
        "role": node.getRoleName(),
        "name": node.name or "",
        "description": node.description or "",
        "text": text,
        "x": x, "y": y, "w": w, "h": h,
        "focused": states.contains(pyatspi.STATE_FOCUSED),
        "checked": states.contains(pyatspi.STATE_CHECKED),
        "enabled": states.contains(pyatspi.STATE_ENABLED),
    }


def look():
    app = application()
    if app is None:
        return {"elements": [], "app": False}
    found = []

    def walk(node, depth, window):
        if node is None or depth > 60 or len(found) > 3000:
            return
        try:
            states = node.getState()
        except Exception:
            return
        # A window that is not showing hides all it holds; skip its subtree.
        if depth > 0 and not states.contains(pyatspi.STATE_SHOWING):
            return
        if depth == 1:
            window = node.name or ""
        if depth > 0:
            found.append({**element(node, states), "window": window})
        try:
            count = node.childCount
        except Exception:
            return
        for i in range(count):
            try:
                walk(node.getChildAtIndex(i), depth + 1, window)
            except Exception:
                continue

    walk(app, 0, "")
    return {"elements": found, "app": True}


def press(name, role=None):
    app = application()
    pressed = []

    def walk(node, depth):
        if node is None or depth > 60 or pressed:
            return
        try:
            # A pop-up menu's entries do not always say they show: with a role the search goes
            # through everything, and only that role counts.
            if depth > 0 and role is None and not node.getState().contains(pyatspi.STATE_SHOWING):
                return
            if node.name == name and role in (None, node.getRoleName()):
                action = node.queryAction()
                if action.nActions > 0:
                    # Read before the action: a menu's entry goes with its menu.
                    pressed_role = node.getRoleName()
                    action.doAction(0)
                    pressed.append(pressed_role)
                    return
            for i in range(node.childCount):
                walk(node.getChildAtIndex(i), depth + 1)
        except Exception:
            return

    walk(app, 0)
    if not pressed:
        log(f"press: nothing showing named {name!r} with an action")
    return {"pressed": pressed}


def windows():
    app = application()
    found = []
    for i in range(app.childCount if app is not None else 0):
        try:
            node = app.getChildAtIndex(i)
            states = [pyatspi.stateToString(s) for s in node.getState().getStates()]
            found.append({"role": node.getRoleName(), "name": node.name or "", "states": states})
        except Exception as error:
            found.append({"error": str(error)})
    return {"windows": found}


def move_to(x, y):
    """The pointer to a point, waited for. `mousemove --sync` waits for a movement, and there is
    none when the pointer already rests there: it then holds for about 15 s."""
    where = xdotool("getmouselocation", "--shell").stdout.split()
    if f"X={x}" in where and f"Y={y}" in where:
        return
    xdotool("mousemove", "--sync", str(x), str(y))


def click(x, y, button=1):
    # The click focuses the window under it (a dialog included), so typing follows it.
    move_to(x, y)
    time.sleep(0.15)
    xdotool("click", str(button))
    return {}


def resize(width, height):
    shown = window()
    if shown is None:
        raise RuntimeError("no window to resize")
    xdotool("windowsize", "--sync", shown, str(width), str(height))
    return {}


def stop():
    if program is None or program.poll() is not None:
        return {"code": None if program is None else program.returncode}
    program.terminate()
    try:
        program.wait(30)
    except subprocess.TimeoutExpired:
        program.kill()
        program.wait(10)
    return {"code": program.returncode}


def running():
    return {"running": program is not None and program.poll() is None, "window": any_window(),
            "code": None if program is None else program.poll()}


def handle(request):
    op = request["op"]
    if op == "start":
        return start(request.get("env") or {})
    if op == "running":
        return running()
    if op == "look":
        return look()
    if op == "click":
        return click(int(request["x"]), int(request["y"]), int(request.get("button", 1)))
    if op == "type":
        xdotool("type", "--delay", "40", request["text"])
        return {}
    if op == "key":
        xdotool("key", request["key"])
        return {}
    if op == "windows":
        return windows()
    if op == "minimise":
        return minimise()
    if op == "restore":
        return restore()
    if op == "drag":
        x, y, dx, dy = (int(request[k]) for k in ("x", "y", "dx", "dy"))
        move_to(x, y)
        time.sleep(0.15)
        xdotool("mousedown", "1")
        for step in range(1, 11):
            time.sleep(0.05)
            move_to(x + dx * step // 10, y + dy * step // 10)
        time.sleep(0.15)
        xdotool("mouseup", "1")
        return {}
    if op == "x":
        tool, *rest = request["args"]
        if tool not in ("xprop", "xwininfo", "xdotool"):
            raise ValueError(f"not an X tool: {tool}")
        done = subprocess.run([tool, *rest], capture_output=True, text=True, timeout=30)
        return {"out": done.stdout, "code": done.returncode}
    if op == "resize":
        return resize(int(request["width"]), int(request["height"]))
    if op == "stop":
        return stop()
    if op == "tray":
        return set_tray(bool(request["on"]))
    if op == "close":
        subprocess.run(["wmctrl", "-c", "Dovel Fennet"], capture_output=True, timeout=30)
        return {}
    if op == "move":
        found = any_window()
        xdotool("windowmove", found, str(request["x"]), str(request["y"]))
        return {"window": found}
    if op == "lose":
        return lose(int(request["x"]), int(request["y"]))
    if op == "state":
        return state()
    if op == "again":
        return again()
    if op == "log":
        return program_log()
    if op == "host":
        return host()
    if op == "bus":
        return bus(request["args"], bool(request.get("system")))
    if op == "press":
        return press(request["name"], request.get("role"))
    if op == "pulse":
        return pulse()
    if op == "dock":
        return set_dock()
    if op == "run":
        return run_command(request["args"])
    if op == "power":
        return power(request["profile"])
    raise ValueError(f"unknown op {op}")


def main():
    # Only answers go to the story's pipe (fd 3, from the session); prints go to the log.
    answers = os.fdopen(3, "w", buffering=1)
    print(json.dumps({"ready": True, "display": os.environ.get("DISPLAY", "")}), file=answers)
    for line in sys.stdin:
        if not line.strip():
            continue
        try:
            reply = {"ok": True, **handle(json.loads(line))}
        except Exception as error:  # the story decides what a failure means
            reply = {"ok": False, "error": f"{type(error).__name__}: {error}"}
        print(json.dumps(reply), file=answers)
    stop()
    set_tray(False)
    for helper in helpers:
        helper.terminate()


if __name__ == "__main__":
    main()
