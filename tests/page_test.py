#!/usr/bin/python3
"""The files graphview-snapshot writes, opened in a real browser: Debian's chromium, headless,
drawing with its software renderer, driven through chromedriver; and the page's first frame
in Debian's firefox-esr too, driven through its own remote protocol.

    page_test.py SNAPSHOT_PROGRAM EXAMPLE_FOLDER [unittest arguments...]

Every page is opened from its file alone. A test fails on any console error, on any request
other than the page's own file and data: or blob: addresses, and on any breach of the page's
content security policy."""

import base64
import hashlib
import json
import math
import os
import random
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest

from PIL import Image
from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

try:
    import websocket  # Debian's python3-websocket, for Firefox's remote protocol
except ImportError:
    websocket = None

SNAPSHOT = None
EXAMPLE = None
SECOND = "1766361600"
SIZE = 1000  # the viewer's window, and so the browser's
THREE = "/usr/share/javascript/three"
# How far a pixel of the page may be from graphview's, per channel of 0 to 255: the page and
# the viewer light a sphere alike, but round and interpolate each in their own way.
PIXEL_TOLERANCE = 6


# ---- Running the snapshot --------------------------------------------------------------

def run_snapshot(folder, *arguments):
    """Runs graphview-snapshot on `folder` at the test's second on a virtual display of its
    own, and returns its report."""
    environment = dict(os.environ)
    environment.pop("DISPLAY", None)
    run = subprocess.run([SNAPSHOT, "--second", SECOND, *arguments, folder],
                         capture_output=True, env=environment, timeout=240)
    if run.returncode != 0:
        raise AssertionError("graphview-snapshot %s exited %d: %s" %
                             (" ".join(arguments), run.returncode, run.stderr.decode(errors="replace")))
    return run.stdout


def report_nodes(report):
    """The nodes the report names, with their places, in file order, and the edge counts its
    Source and Dest lines give, by name."""
    nodes, counts = [], {}
    place = re.compile(rb"^(.*); x = (\S+); y = (\S+); z = (\S+)$")
    for line in report.split(b"\n"):
        match = place.match(line)
        if not match:
            continue
        name, at = match.group(1), [float(match.group(k)) for k in (2, 3, 4)]
        if name.startswith(b"Source = "):
            counts.setdefault(name[9:], [0, 0])[1] += 1
        elif name.startswith(b"Dest = "):
            counts.setdefault(name[7:], [0, 0])[0] += 1
        else:
            nodes.append((name, at))
    return nodes, counts


def shown_name(raw):
    """A graph name as the page shows it: UTF-8, with each byte that is not valid UTF-8 as
    the four characters \\xHH."""
    text, at = "", 0
    while at < len(raw):
        for length in (1, 2, 3, 4):
            try:
                text += raw[at:at + length].decode("utf-8")
                at += length
                break
            except UnicodeDecodeError:
                continue
        else:
            text += "\\x%02X" % raw[at]
            at += 1
    return text


def describe(name, edges_in, edges_out):
    return "%s\n%d edge%s in, %d edge%s out" % (name, edges_in, "" if edges_in == 1 else "s",
                                                edges_out, "" if edges_out == 1 else "s")


# ---- The page's parts, read back --------------------------------------------------------

def page_part(page, element_id):
    match = re.search(r'<script type="[^"]*" id="%s">(.*?)</script>' % element_id, page, re.S)
    if not match:
        raise AssertionError("the page has no element %s" % element_id)
    return match.group(1)


def gltf_json(scene):
    """The JSON of a glTF file, binary or text."""
    if scene[:4] == b"glTF":
        length, kind = struct.unpack_from("<II", scene, 12)
        if kind != 0x4E4F534A:
            raise AssertionError("the binary glTF's first chunk is not its JSON")
        return json.loads(scene[20:20 + length])
    return json.loads(scene)


def multiply(a, b):
    return [[sum(a[i][k] * b[k][j] for k in range(4)) for j in range(4)] for i in range(4)]


def node_matrix(node):
    """A glTF node's local matrix, rows first."""
    if "matrix" in node:
        m = node["matrix"]  # glTF keeps columns first
        return [[m[c * 4 + r] for c in range(4)] for r in range(4)]
    t = node.get("translation", [0, 0, 0])
    x, y, z, w = node.get("rotation", [0, 0, 0, 1])
    s = node.get("scale", [1, 1, 1])
    rotation = [[1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)],
                [2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)],
                [2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)]]
    return [[rotation[r][c] * s[c] for c in range(3)] + [t[r]] for r in range(3)] + [[0, 0, 0, 1]]


class FileCamera:
    """The first camera of a glTF file, placed by the node that holds it."""

    def __init__(self, gltf):
        found = []

        def walk(index, parent):
            world = multiply(parent, node_matrix(gltf["nodes"][index]))
            if "camera" in gltf["nodes"][index]:
                found.append((world, gltf["nodes"][index]["camera"]))
            for child in gltf["nodes"][index].get("children", []):
                walk(child, world)

        identity = [[float(r == c) for c in range(4)] for r in range(4)]
        for root in gltf["scenes"][gltf.get("scene", 0)]["nodes"]:
            walk(root, identity)
        if not found:
            raise AssertionError("the scene file has no camera")
        world, index = found[0]
        self.yfov = gltf["cameras"][index]["perspective"]["yfov"]
        # The camera looks down its own -z; its columns are its axes in the scene.
        axes = [[world[r][c] for r in range(3)] for c in range(3)]
        self.right, self.up, self.back = [normalised(axis) for axis in axes]
        self.position = [world[r][3] for r in range(3)]

    def pixel(self, point):
        """The pixel of a SIZE x SIZE view that `point` falls on, or None behind the camera."""
        d = [point[k] - self.position[k] for k in range(3)]
        depth = -dot(d, self.back)
        if depth <= 0:
            return None
        scale = 1 / math.tan(self.yfov / 2) / depth
        x, y = dot(d, self.right) * scale, dot(d, self.up) * scale
        return ((x + 1) / 2 * SIZE, (1 - y) / 2 * SIZE)

    def disc(self, point):
        """The depth of a sphere of radius 1 at `point` and the radius in pixels of its
        picture, roughly: enough to tell which spheres lie in front of which."""
        d = [point[k] - self.position[k] for k in range(3)]
        depth = -dot(d, self.back)
        if depth <= 0:
            return None
        return depth, SIZE / 2 / math.tan(self.yfov / 2) / depth

    def facing(self, point):
        """How squarely the camera's light falls on the side of a sphere at `point` that faces
        the camera: the cosine between the line of sight and the view's axis."""
        d = normalised([self.position[k] - point[k] for k in range(3)])
        return dot(d, self.back)


def dot(a, b):
    return sum(x * y for x, y in zip(a, b))


def normalised(v):
    length = math.sqrt(dot(v, v))
    return [x / length for x in v]


# ---- The browser -----------------------------------------------------------------------

# Run before any script of a page: keeps every element made after the page's own markup was
# read, and every breach of its content security policy.
WATCH = """
window.__made = [];
window.__breaches = [];
document.addEventListener('securitypolicyviolation', function (event) {
  window.__breaches.push(event.violatedDirective + ' ' + event.blockedURI);
});
new MutationObserver(function (changes) {
  if (document.readyState === 'loading') return;
  changes.forEach(function (change) {
    change.addedNodes.forEach(function (node) {
      if (node.nodeType === 1) {
        window.__made.push(node.tagName);
        node.querySelectorAll('*').forEach(function (inner) { window.__made.push(inner.tagName); });
      }
    });
  });
}).observe(document, {childList: true, subtree: true});
"""


class Browser:
    """Debian's chromium, headless, with a profile of its own, its console and its requests
    logged."""

    def __init__(self, *extra_flags):
        self.profile = tempfile.mkdtemp(prefix="graphview-browser-")
        options = webdriver.ChromeOptions()
        options.binary_location = "/usr/bin/chromium"
        flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--user-data-dir=" + self.profile,
                 "--window-size=%d,%d" % (SIZE, SIZE),
                 # WebGL drawn by the software renderer, as on a machine without a GPU.
                 "--use-angle=swiftshader", "--enable-unsafe-swiftshader"]
        if os.geteuid() == 0:
            flags.append("--no-sandbox")
        flags += extra_flags
        for flag in flags:
            options.add_argument(flag)
        options.set_capability("goog:loggingPrefs", {"browser": "ALL", "performance": "ALL"})
        # Chromium keeps its crash reports and caches in the user's home, whatever its
        # profile: here they go into the profile's folder, removed on close.
        environment = dict(os.environ,
                           XDG_CONFIG_HOME=os.path.join(self.profile, "config"),
                           XDG_CACHE_HOME=os.path.join(self.profile, "cache"))
        self.driver = webdriver.Chrome(
            service=Service("/usr/bin/chromedriver", env=environment), options=options)
        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                    {"width": SIZE, "height": SIZE, "deviceScaleFactor": 1,
                                     "mobile": False})
        self.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": WATCH})

    def close(self):
        self.driver.quit()
        shutil.rmtree(self.profile, ignore_errors=True)

    def open(self, path):
        """Opens the page at `path` and waits until it has drawn its scene or failed."""
        self.driver.get_log("browser")
        self.driver.get_log("performance")
        self.url = "file://" + os.path.abspath(path)
        self.driver.get(self.url)
        deadline = time.time() + 90
        while time.time() < deadline:
            state = self.driver.execute_script(
                "return document.documentElement.getAttribute('data-scene')")
            if state:
                return state
            time.sleep(0.1)
        return "none"

    def problems(self):
        """Console errors, requests that are not the page's own file or data, and breaches of
        the page's policy, since the page was opened."""
        found = []
        for entry in self.driver.get_log("browser"):
            if entry["level"] == "SEVERE":
                found.append("console: " + entry["message"])
        for entry in self.driver.get_log("performance"):
            message = json.loads(entry["message"])["message"]
            if message["method"] == "Network.requestWillBeSent":
                url = message["params"]["request"]["url"]
                if url != self.url and not url.startswith(("data:", "blob:")):
                    found.append("request: " + url)
        for breach in self.driver.execute_script("return window.__breaches"):
            found.append("policy: " + breach)
        return found

    def screenshot(self):
        path = os.path.join(self.profile, "screen.png")
        with open(path, "wb") as file:
            file.write(self.driver.get_screenshot_as_png())
        return Image.open(path).convert("RGB")

    def still_screenshot(self, limit=10.0):
        """The window once the page has stopped drawing: after a turn it draws quickly, at
        less than the screen's resolution on a busy machine, and finely again a moment after
        the last move. Two screenshots alike, a while apart, say it is still."""
        last = self.screenshot()
        ends = time.monotonic() + limit
        while time.monotonic() < ends:
            time.sleep(0.4)
            now = self.screenshot()
            if now.tobytes() == last.tobytes():
                return now
            last = now
        return last

    def hover(self, x, y):
        self.driver.execute_cdp_cmd("Input.dispatchMouseEvent",
                                    {"type": "mouseMoved", "x": x, "y": y})

    def drag(self, button, start, end):
        """Presses `button` ("left", "right") at `start`, moves to `end` in steps, lets go."""
        mask = {"left": 1, "right": 2}[button]
        send = lambda kind, at, buttons: self.driver.execute_cdp_cmd(
            "Input.dispatchMouseEvent", {"type": kind, "x": at[0], "y": at[1], "button": button,
                                         "buttons": buttons, "clickCount": 1})
        send("mousePressed", start, mask)
        for step in range(1, 11):
            send("mouseMoved", [start[k] + (end[k] - start[k]) * step / 10 for k in (0, 1)], mask)
        send("mouseReleased", end, 0)

    def wheel(self, at, delta, times):
        for _ in range(times):
            self.driver.execute_cdp_cmd("Input.dispatchMouseEvent",
                                        {"type": "mouseWheel", "x": at[0], "y": at[1],
                                         "deltaX": 0, "deltaY": delta})

    def tip(self):
        """The tip's text when it is shown, and the number of elements inside it."""
        return self.driver.execute_script(
            "var tip = document.getElementById('tip');"
            "return tip.hidden ? [null, 0] : [tip.textContent, tip.childElementCount];")

    def find(self, text):
        """Types `text` into the search box; returns the results' texts and the number of
        elements inside each."""
        box = self.driver.find_element(By.ID, "search")
        box.clear()
        box.send_keys(text)
        return self.driver.execute_script(
            "return Array.from(document.querySelectorAll('#results li span:last-child'))"
            ".map(function (item) { return [item.textContent, item.childElementCount]; });")

    def choose_first(self):
        self.driver.find_element(By.ID, "search").send_keys(Keys.ENTER)

    def click(self, x, y):
        for kind, buttons in (("mouseMoved", 0), ("mousePressed", 1), ("mouseReleased", 0)):
            self.driver.execute_cdp_cmd("Input.dispatchMouseEvent",
                                        {"type": kind, "x": x, "y": y, "button": "left",
                                         "buttons": buttons, "clickCount": 1})

    def tap(self, x, y):
        self.driver.execute_cdp_cmd("Input.dispatchTouchEvent",
                                    {"type": "touchStart", "touchPoints": [{"x": x, "y": y}]})
        self.driver.execute_cdp_cmd("Input.dispatchTouchEvent",
                                    {"type": "touchEnd", "touchPoints": []})

    def touch_drag(self, starts, ends):
        """Fingers down at `starts`, moved to `ends` in steps, lifted."""
        send = lambda kind, points: self.driver.execute_cdp_cmd(
            "Input.dispatchTouchEvent",
            {"type": kind, "touchPoints": [{"x": p[0], "y": p[1], "id": i}
                                           for i, p in enumerate(points)]})
        send("touchStart", starts)
        for step in range(1, 11):
            send("touchMove", [[a[k] + (b[k] - a[k]) * step / 10 for k in (0, 1)]
                               for a, b in zip(starts, ends)])
        self.driver.execute_cdp_cmd("Input.dispatchTouchEvent",
                                    {"type": "touchEnd", "touchPoints": []})

    def key(self, key):
        self.driver.find_element(By.TAG_NAME, "body").send_keys(key)

    def selected(self):
        return int(self.driver.execute_script(
            "return document.documentElement.getAttribute('data-selected')"))

    def panel(self):
        """The chosen node's panel when it is shown: its name, and the names it lists as
        linked to and linked from, each with the number of elements inside it."""
        return self.driver.execute_script("""
            var panel = document.getElementById('node');
            if (panel.hidden) return null;
            var names = function (id) {
              return Array.from(document.querySelectorAll('#' + id + ' li button span:last-child'))
                  .map(function (item) { return [item.textContent, item.childElementCount]; });
            };
            var name = document.getElementById('node-name');
            return {name: [name.textContent, name.childElementCount], to: names('links-to'),
                    from: names('linked-from')};""")

    def panel_links(self, list_id):
        return self.driver.find_elements(By.CSS_SELECTOR, "#%s li button" % list_id)

    def window(self, width, height, mobile=False):
        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                    {"width": width, "height": height, "deviceScaleFactor": 1,
                                     "mobile": mobile})

    def touch_screen(self, on):
        self.driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled",
                                    {"enabled": on, "maxTouchPoints": 5})

    def box_of(self, element_id):
        """An element's box: left, top, right, bottom."""
        return self.driver.execute_script(
            "var r = document.getElementById(arguments[0]).getBoundingClientRect();"
            "return [r.left, r.top, r.right, r.bottom];", element_id)


# Firefox as the page's second browser: headless, WebGL drawn by Mesa's software renderer
# (llvmpipe) through EGL, the one way Firefox draws WebGL without a display here, and
# nothing fetched on its own account, so that a run depends on the machine alone.
FIREFOX_PREFERENCES = {
    # Mesa's software renderer is not on Firefox's list of drivers it trusts with WebGL.
    "webgl.force-enabled": True,
    # The page put together in software on any machine, as it is on one without a GPU.
    "gfx.webrender.software": True,
    # The remote protocol's own preferences stop the updates, telemetry, safe browsing and
    # the like; two services go on asking the network beside them. Remote settings (the
    # experiments, the block lists) from nowhere: Firefox takes this address only with
    # MOZ_REMOTE_SETTINGS_DEVTOOLS=1 in its environment.
    "services.settings.server": "data:,#remote-settings-dummy/v1",
    # No check for the video codecs' plug-ins.
    "media.gmp-manager.updateEnabled": False,
}


class Firefox:
    """Debian's firefox-esr, headless, with a profile and a home of its own in a temporary
    folder, driven through the remote protocol built into it (WebDriver BiDi, on a port of
    127.0.0.1 that it picks), since Debian packages no driver for it; its console and the
    page's requests logged."""

    def __init__(self, program):
        self.folder = tempfile.mkdtemp(prefix="graphview-firefox-")
        profile = os.path.join(self.folder, "profile")
        os.mkdir(profile)
        with open(os.path.join(profile, "user.js"), "w", encoding="utf-8") as file:
            for name, value in FIREFOX_PREFERENCES.items():
                file.write("user_pref(%s, %s);\n" % (json.dumps(name), json.dumps(value)))
        environment = dict(os.environ)
        environment.pop("DISPLAY", None)
        environment.pop("WAYLAND_DISPLAY", None)
        # Firefox and Mesa keep settings, crash reports and shaders under the home's folders.
        for variable, folder in (("HOME", "home"), ("XDG_CONFIG_HOME", "home/.config"),
                                 ("XDG_CACHE_HOME", "home/.cache"),
                                 ("XDG_DATA_HOME", "home/.local/share")):
            environment[variable] = os.path.join(self.folder, folder)
            os.makedirs(environment[variable], exist_ok=True)
        environment.update({"MOZ_WEBGL_FORCE_EGL": "1", "LIBGL_ALWAYS_SOFTWARE": "1",
                            "MOZ_CRASHREPORTER_DISABLE": "1", "MOZ_REMOTE_SETTINGS_DEVTOOLS": "1",
                            "GSETTINGS_BACKEND": "memory"})
        self.log = open(os.path.join(self.folder, "firefox.log"), "wb")
        self.process = subprocess.Popen(
            [program, "--headless", "--no-remote", "--profile", profile,
             "--remote-debugging-port=0", "--window-size=%d,%d" % (SIZE, SIZE), "about:blank"],
            stdin=subprocess.DEVNULL, stdout=self.log, stderr=subprocess.STDOUT, env=environment)
        self.socket, self.sent, self.events = None, 0, []
        try:
            self.connect(os.path.join(profile, "WebDriverBiDiServer.json"))
            self.command("session.new", {"capabilities": {}})
            self.command("session.subscribe",
                         {"events": ["log.entryAdded", "network.beforeRequestSent"]})
            self.context = self.command("browsingContext.getTree", {})["contexts"][0]["context"]
            self.command("browsingContext.setViewport",
                         {"context": self.context, "viewport": {"width": SIZE, "height": SIZE},
                          "devicePixelRatio": 1})
            self.command("script.addPreloadScript",
                         {"functionDeclaration": "function () {%s}" % WATCH})
        except BaseException:
            self.close()
            raise

    def connect(self, server_file):
        """Connects to the remote protocol once Firefox has written where it listens."""
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise AssertionError("firefox-esr exited %d before it listened: %s" %
                                     (self.process.returncode, self.output()))
            try:
                with open(server_file, encoding="utf-8") as file:
                    server = json.load(file)
                # No Origin header: the protocol refuses a connection from a web page's origin.
                self.socket = websocket.create_connection(
                    "ws://127.0.0.1:%d/session" % server["ws_port"], suppress_origin=True,
                    timeout=120)
                return
            except (OSError, ValueError, KeyError, websocket.WebSocketException):
                time.sleep(0.1)
        raise AssertionError("firefox-esr did not listen within a minute: %s" % self.output())

    def output(self):
        """The end of what Firefox has written to its standard output and error, for a
        failure's message."""
        self.log.flush()
        with open(self.log.name, "rb") as file:
            return file.read()[-2000:].decode(errors="replace")

    def command(self, method, parameters):
        """Sends one command and returns its result; the events that come before its answer
        are kept."""
        self.sent += 1
        self.socket.send(json.dumps({"id": self.sent, "method": method, "params": parameters}))
        while True:
            message = json.loads(self.socket.recv())
            if message.get("id") != self.sent:
                self.events.append(message)
            elif message["type"] == "success":
                return message["result"]
            else:
                raise AssertionError("firefox-esr: %s: %s: %s" %
                                     (method, message.get("error"), message.get("message")))

    def evaluate(self, expression):
        """The value of `expression` in the page, as the protocol sends it back: a string
        or a number as it is, a list as a list of such values."""
        result = self.command("script.evaluate",
                              {"expression": expression, "target": {"context": self.context},
                               "awaitPromise": False})
        if result["type"] != "success":
            raise AssertionError("firefox-esr: %s: %s" % (expression, result))
        return result["result"].get("value")

    def open(self, path):
        """Opens the page at `path` and waits until it has drawn its scene or failed."""
        self.events = []
        self.url = "file://" + os.path.abspath(path)
        self.command("browsingContext.navigate",
                     {"context": self.context, "url": self.url, "wait": "complete"})
        deadline = time.monotonic() + 90
        while time.monotonic() < deadline:
            state = self.evaluate("document.documentElement.getAttribute('data-scene')")
            if state:
                return state
            time.sleep(0.1)
        return "none"

    def problems(self):
        """Console errors, requests that are not the page's own file or data, and breaches of
        the page's policy, since the page was opened."""
        found = []
        for event in self.events:
            parameters = event.get("params", {})
            if event.get("method") == "log.entryAdded" and parameters.get("level") == "error":
                found.append("console: %s" % parameters.get("text"))
            elif event.get("method") == "network.beforeRequestSent":
                url = parameters["request"]["url"]
                if url != self.url and not url.startswith(("data:", "blob:")):
                    found.append("request: " + url)
        breaches = self.evaluate("window.__breaches")
        found += ["policy: " + breach["value"] for breach in breaches or []]
        return found

    def screenshot(self):
        """The page as Firefox shows it, the size of its view."""
        shot = self.command("browsingContext.captureScreenshot", {"context": self.context})
        path = os.path.join(self.folder, "screen.png")
        with open(path, "wb") as file:
            file.write(base64.b64decode(shot["data"]))
        return Image.open(path).convert("RGB")

    def close(self):
        """Asks Firefox to quit, ends it if it does not, and removes its folder."""
        if self.socket is None:
            self.process.terminate()
        else:
            try:
                self.command("browser.close", {})
            except (OSError, AssertionError, websocket.WebSocketException):
                self.process.terminate()
            self.socket.close()
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.log.close()
        shutil.rmtree(self.folder, ignore_errors=True)


def read_graph(folder):
    """The graph file's names (bytes) and its edges as (source, destination) places in the
    node list, each name found as the viewer finds it: its first node."""
    with open(os.path.join(folder, "referer_final_b.txt"), "rb") as file:
        lines = [line[:-1] if line.endswith(b"\r") else line for line in file.read().split(b"\n")]
    count = int(lines[0])
    names = lines[1:1 + count]
    first = {}
    for index, name in enumerate(names):
        first.setdefault(name, index)
    edges_count = int(lines[1 + count])
    pairs = lines[2 + count:2 + count + 2 * edges_count]
    return names, [(first[pairs[2 * k]], first[pairs[2 * k + 1]]) for k in range(edges_count)]


def neighbours(edges, node, out):
    """The nodes `node` links to (`out`) or is linked from, each once, in the order of their
    first edge."""
    found = []
    for source, destination in edges:
        other = destination if out else source
        if (source if out else destination) == node and other not in found:
            found.append(other)
    return found


def scene_extent(screen):
    """The box (left, top, right, bottom) of the pixels that are not the background, between
    the search box and the status line."""
    xs, ys = [], []
    width, height = screen.size
    for y in range(60, height - 60, 4):
        for x in range(0, width, 4):
            if far_enough(screen.getpixel((x, y)), (25.5, 51, 102), 3):
                xs.append(x)
                ys.append(y)
    return (min(xs), min(ys), max(xs), max(ys)) if xs else None


def far_enough(a, b, channels=PIXEL_TOLERANCE):
    return max(abs(x - y) for x, y in zip(a, b)) > channels


def glb_harness(folder, scene):
    """A page that hands the bytes of `scene` to three.js's loader, as any page would, and
    says whether it loaded."""
    parts = []
    for part in ("three.min.js", "examples/js/loaders/GLTFLoader.js"):
        with open(os.path.join(THREE, part), encoding="utf-8") as file:
            parts.append(file.read())
    script = "\n;\n".join(parts) + """
;(function () {
  var text = atob(document.getElementById('scene').textContent);
  var bytes = new Uint8Array(text.length);
  for (var i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
  new THREE.GLTFLoader().parse(bytes.buffer, '', function (gltf) {
    document.documentElement.setAttribute('data-scene', gltf.cameras.length ? 'shown' : 'no camera');
  }, function (error) {
    console.error('the scene did not load: ' + error);
    document.documentElement.setAttribute('data-scene', 'failed');
  });
})();
"""
    digest = base64.b64encode(hashlib.sha256(script.encode()).digest()).decode()
    path = os.path.join(folder, "harness.html")
    with open(path, "w", encoding="utf-8") as file:
        file.write('<!DOCTYPE html><html><head><meta charset="utf-8"><meta http-equiv='
                   '"Content-Security-Policy" content="default-src \'none\'; script-src '
                   '\'sha256-%s\'"></head><body><script type="application/octet-stream" '
                   'id="scene">%s</script><script>%s</script></body></html>'
                   % (digest, base64.b64encode(scene).decode(), script))
    return path


# ---- The scene file's labels, as a client draws them -------------------------------------

COMPONENTS = {5121: "B", 5123: "H", 5125: "I", 5126: "f"}
ELEMENT_SIZES = {"SCALAR": 1, "VEC2": 2, "VEC3": 3, "VEC4": 4}


def glb_parts(scene):
    """A binary glTF file's JSON and its binary chunk."""
    length = struct.unpack_from("<I", scene, 12)[0]
    binary, at = b"", 20 + length
    if at + 8 <= len(scene):
        size, kind = struct.unpack_from("<II", scene, at)
        if kind == 0x004E4942:
            binary = scene[at + 8:at + 8 + size]
    return json.loads(scene[20:20 + length]), binary


def accessor_values(gltf, binary, index):
    """Accessor `index`'s elements, each a tuple of its components as they are stored."""
    accessor = gltf["accessors"][index]
    view = gltf["bufferViews"][accessor["bufferView"]]
    form = "<%d%s" % (ELEMENT_SIZES[accessor["type"]], COMPONENTS[accessor["componentType"]])
    stride = view.get("byteStride", struct.calcsize(form))
    start = view.get("byteOffset", 0) + accessor.get("byteOffset", 0)
    return [struct.unpack_from(form, binary, start + i * stride) for i in range(accessor["count"])]


def label_nodes(gltf):
    """The node of each graph node's label, in the graph's order: the second child of the
    node named by it."""
    roots = gltf["scenes"][gltf.get("scene", 0)]["nodes"]
    return [gltf["nodes"][root]["children"][1] for root in roots
            if len(gltf["nodes"][root].get("children", [])) == 2]


def resolved_mesh(gltf, binary, index):
    """Mesh `index` with what its primitives name in place of their indices: the accessors'
    elements and the materials themselves."""
    if index is None:
        return None
    return [{"mode": primitive.get("mode", 4),
             "material": gltf["materials"][primitive["material"]],
             "attributes": {name: accessor_values(gltf, binary, accessor)
                            for name, accessor in primitive["attributes"].items()},
             "indices": accessor_values(gltf, binary, primitive["indices"])
             if "indices" in primitive else None}
            for primitive in gltf["meshes"][index]["primitives"]]


def drawn_mesh(gltf, binary, index):
    """Mesh `index` resolved, with each primitive's colour as a client draws it, apart: the
    primitives without their materials' colours and without COLOR_0 where that is one colour
    for every point (a sphere of the file's), and the colour of each (the material's times the
    points' one colour, as fractions of 1)."""
    resolved = resolved_mesh(gltf, binary, index)
    if resolved is None:
        return None, None
    colours = []
    for primitive, source in zip(resolved, gltf["meshes"][index]["primitives"]):
        material = dict(primitive["material"])
        metal = dict(material.get("pbrMetallicRoughness", {}))
        colour = list(metal.pop("baseColorFactor", [1, 1, 1, 1]))
        material["pbrMetallicRoughness"] = metal
        primitive["material"] = material
        points = set(primitive["attributes"].get("COLOR_0", []))
        if len(points) == 1:
            accessor = gltf["accessors"][source["attributes"]["COLOR_0"]]
            one = {5121: 255, 5123: 65535}.get(accessor["componentType"], 1) \
                if accessor.get("normalized") else 1
            point = points.pop()
            colour = [colour[c] * (point[c] / one if c < len(point) else 1) for c in range(4)]
            del primitive["attributes"]["COLOR_0"]
        colours.append(colour)
    return resolved, colours


def screen_level(linear_byte):
    """A linear colour byte as the screen's level of 0 to 255."""
    c = min(max(linear_byte / 255, 0), 1)
    return round((c * 12.92 if c <= 0.0031308 else 1.055 * c ** (1 / 2.4) - 0.055) * 255)


def file_labels(scene):
    """Each graph node's label in the binary glTF `scene`, in the graph's order, as a client
    draws its triangles: the label's world matrix, and the pixels of its own units whose
    middles a triangle covers (or lies on the edge of), each in its triangle's first corner's
    colour as the screen shows it, later triangles over earlier, by (x, y) from its origin."""
    gltf, binary = glb_parts(scene)
    identity = [[float(r == c) for c in range(4)] for r in range(4)]
    parents = {}
    for index, node in enumerate(gltf["nodes"]):
        for child in node.get("children", []):
            parents[child] = index
    labels = []
    for index in label_nodes(gltf):
        world, at = identity, index
        while at is not None:
            world = multiply(node_matrix(gltf["nodes"][at]), world)
            at = parents.get(at)
        pixels = {}
        for primitive in resolved_mesh(gltf, binary, gltf["nodes"][index].get("mesh")) or []:
            p, colours = primitive["attributes"]["POSITION"], primitive["attributes"]["COLOR_0"]
            order = [i[0] for i in primitive["indices"]]
            for t in range(0, len(order), 3):
                (ax, ay, _), (bx, by, _), (cx, cy, _) = (p[i] for i in order[t:t + 3])
                area = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax)
                if area == 0:
                    continue
                rgb = tuple(screen_level(level) for level in colours[order[t]][:3])
                for y in range(math.floor(min(ay, by, cy)), math.ceil(max(ay, by, cy))):
                    for x in range(math.floor(min(ax, bx, cx)), math.ceil(max(ax, bx, cx))):
                        px, py = x + 0.5, y + 0.5
                        u = ((bx - ax) * (py - ay) - (by - ay) * (px - ax)) / area
                        v = ((cx - bx) * (py - by) - (cy - by) * (px - bx)) / area
                        w = ((ax - cx) * (py - cy) - (ay - cy) * (px - cx)) / area
                        if min(u, v, w) >= -1e-6:
                            pixels[(x, y)] = rgb
        labels.append((world, pixels))
    return labels


def assert_labels_drawn_as_the_file_draws_them(test, browser, scene):
    """Every label the open page draws is, pixel for pixel and where it stands, what the
    triangles of binary glTF `scene` give: the page reads its sheets of labels back."""
    drawn = browser.driver.execute_script("return window.graphviewLabelsDrawn()")
    wanted = file_labels(scene)
    test.assertEqual(len(drawn), len(wanted), "labels")
    for node, ((world, pixels), got) in enumerate(zip(wanted, drawn)):
        if not pixels:
            test.assertIsNone(got, "node %d: a label drawn where the file has none" % node)
            continue
        test.assertIsNotNone(got, "node %d: no label drawn" % node)
        for field, local in (("origin", (0, 0, 0, 1)), ("across", (1, 0, 0, 0)),
                             ("upward", (0, 1, 0, 0))):
            want = [sum(world[r][c] * local[c] for c in range(4)) for r in range(3)]
            for axis in range(3):
                test.assertAlmostEqual(got[field][axis], want[axis], places=5,
                                       msg="node %d: the label's %s, axis %d" % (node, field, axis))
        page = {(p[0], p[1]): tuple(p[2:5]) for p in got["pixels"]}
        for at in sorted(set(page) | set(pixels)):
            test.assertEqual(page.get(at), pixels.get(at),
                             "node %d: pixel %s of its label (page, file)" % (node, at))


# ---- The example, as a page and as a binary glTF ----------------------------------------

class ExampleInTheBrowser(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="graphview-page-")
        cls.png = os.path.join(cls.folder, "graphview.png")
        cls.glb = os.path.join(cls.folder, "scene.glb")
        cls.html = os.path.join(cls.folder, "scene.html")
        cls.report = run_snapshot(EXAMPLE, "-o", cls.png, "--gltf", cls.glb, "--html", cls.html)
        cls.nodes, cls.counts = report_nodes(cls.report)
        with open(cls.html, encoding="utf-8") as file:
            cls.page = file.read()
        cls.data = json.loads(page_part(cls.page, "graph-data"))
        cls.scene = base64.b64decode(page_part(cls.page, "graph-scene"))
        cls.browser = Browser()

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def open_page(self):
        state = self.browser.open(self.html)
        self.assertEqual(state, "shown", "the page did not draw its scene")
        self.assertEqual(self.browser.problems(), [])

    def test_the_page_carries_the_scene_file_less_its_labels_and_the_graphs_nodes(self):
        # The page draws the labels from its table of letters: its scene is the file's, every
        # node, camera, sphere and line as the file has them, each label placed but without
        # its triangles, and its buffer holds nothing else.
        with open(self.glb, "rb") as file:
            whole, whole_binary = glb_parts(file.read())
        page, page_binary = glb_parts(self.scene)
        labels = {whole["nodes"][i].get("mesh") for i in label_nodes(whole)} - {None}
        self.assertTrue(labels, "the file has no label to leave out")
        for key in ("asset", "cameras", "scene", "scenes", "extensionsUsed"):
            self.assertEqual(page.get(key), whole.get(key), key)
        self.assertEqual(len(page["nodes"]), len(whole["nodes"]), "nodes")
        for index, (ours, theirs) in enumerate(zip(page["nodes"], whole["nodes"])):
            ours, theirs = dict(ours), dict(theirs)
            mesh, file_mesh = ours.pop("mesh", None), theirs.pop("mesh", None)
            self.assertEqual(ours, theirs, "node %d" % index)
            # A sphere's colour is its points' in the file, for any client, and its
            # material's in the page, which reads it there and would carry the points' colours
            # as most of its scene.
            ours, our_colours = drawn_mesh(page, page_binary, mesh)
            theirs, their_colours = (None, None) if file_mesh in labels else \
                drawn_mesh(whole, whole_binary, file_mesh)
            self.assertEqual(ours, theirs, "node %d's mesh" % index)
            for our_colour, their_colour in zip(our_colours or [], their_colours or []):
                for c in range(4):
                    self.assertAlmostEqual(our_colour[c], their_colour[c], delta=1e-5,
                                           msg="node %d's colour" % index)
        used = {page["accessors"][accessor]["bufferView"]
                for mesh in page["meshes"] for primitive in mesh["primitives"]
                for accessor in list(primitive["attributes"].values()) +
                [primitive.get("indices")] if accessor is not None}
        self.assertEqual(used, set(range(len(page["bufferViews"]))), "views the page's scene uses")
        self.assertEqual(len(page_binary) % 4, 0)
        self.assertLessEqual(len(page_binary),
                             sum((view["byteLength"] + 3) // 4 * 4 for view in page["bufferViews"]),
                             "bytes of the page's buffer")
        self.assertEqual(len(self.data["nodes"]), len(self.nodes))
        for node, (name, at) in zip(self.data["nodes"], self.nodes):
            self.assertEqual(node["name"], shown_name(name))
            self.assertEqual(node["at"], at, "node %r" % node["name"])

    def test_the_labels_drawn_from_the_letters_are_the_files_triangles(self):
        self.open_page()
        with open(self.glb, "rb") as file:
            assert_labels_drawn_as_the_file_draws_them(self, self.browser, file.read())

    def test_the_binary_gltf_loads_with_no_error_and_no_request(self):
        with open(self.glb, "rb") as file:
            harness = glb_harness(self.folder, file.read())
        self.assertEqual(self.browser.open(harness), "shown")
        self.assertEqual(self.browser.problems(), [])

    def test_the_page_loads_with_no_error_and_no_request(self):
        self.open_page()
        # The page's markup and the canvas it draws on are all there is until one hovers or
        # searches.
        self.assertEqual(self.browser.driver.execute_script("return window.__made"), [])

    def nearer_sphere_covers(self, camera, index, spot, margin=4):
        """Whether a sphere nearer the camera than node `index`'s covers, or comes within
        `margin` pixels of, its centre's pixel `spot`."""
        depth = camera.disc(self.data["nodes"][index]["at"])[0]
        for other, node in enumerate(self.data["nodes"]):
            seen = camera.disc(node["at"])
            centre = camera.pixel(node["at"])
            if other == index or seen is None or seen[0] >= depth:
                continue
            if math.dist(centre, spot) <= seen[1] + margin:
                return True
        return False

    def visible_spheres(self):
        """The nodes whose sphere graphview's picture shows at the pixel of its centre, as the
        file's camera projects it: there the picture has the node's colour as the light at
        the camera shades it. Each with that pixel and graphview's colour there."""
        camera = FileCamera(gltf_json(self.scene))
        picture = Image.open(self.png).convert("RGB")
        self.assertEqual(picture.size, (SIZE, SIZE))
        visible = []
        for index, node in enumerate(self.data["nodes"]):
            spot = camera.pixel(node["at"])
            if spot is None or not (0 <= spot[0] < SIZE and 0 <= spot[1] < SIZE):
                continue
            pixel = (int(spot[0]), int(spot[1]))
            # A centre that a nearer sphere's edge comes close to is not its node's alone:
            # the page's picking may meet the nearer sphere there.
            if self.nearer_sphere_covers(camera, index, spot):
                continue
            shade = camera.facing(node["at"])
            lit = [level * shade for level in node["colour"]]
            seen = picture.getpixel(pixel)
            if not far_enough(seen, lit, 6):
                visible.append((index, pixel, seen))
        return visible

    def test_the_first_frame_shows_each_sphere_where_and_as_graphview_does(self):
        visible = self.visible_spheres()
        self.assertGreaterEqual(len(visible), len(self.data["nodes"]) // 3,
                                "too few spheres of graphview's picture where the file's "
                                "camera puts them: %d of %d" % (len(visible), len(self.data["nodes"])))
        self.open_page()
        self.assert_first_frame(self.browser.screenshot(), visible, "the page")

    def assert_first_frame(self, screen, visible, who):
        """Checks that `screen` has graphview's background and, at each of the `visible`
        spheres' centres, graphview's colour."""
        background = screen.getpixel((SIZE // 2, SIZE - 40))
        self.assertFalse(far_enough(background, [25.5, 51, 102], 1),
                         "%s: background %s" % (who, background))
        worst = 0
        for index, pixel, seen in visible:
            shown = screen.getpixel(pixel)
            worst = max([worst] + [abs(a - b) for a, b in zip(shown, seen)])
            self.assertFalse(far_enough(shown, seen),
                             "node %r at %s: %s shows %s, graphview %s" %
                             (self.data["nodes"][index]["name"], pixel, who, shown, seen))
        print("\n%s: %d spheres compared, at most %d levels apart" % (who, len(visible), worst),
              file=sys.stderr)

    def test_a_wider_window_shows_the_same_frame_wider(self):
        # The view keeps the file's vertical field of view and takes the window's shape: each
        # sphere is where graphview has it, moved by half the extra width.
        visible = self.visible_spheres()
        wider = SIZE + 400
        self.browser.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                            {"width": wider, "height": SIZE,
                                             "deviceScaleFactor": 1, "mobile": False})
        try:
            self.open_page()
            screen = self.browser.screenshot()
        finally:
            self.browser.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                                {"width": SIZE, "height": SIZE,
                                                 "deviceScaleFactor": 1, "mobile": False})
        self.assertEqual(screen.size, (wider, SIZE))
        for index, pixel, seen in visible:
            shown = screen.getpixel((pixel[0] + 200, pixel[1]))
            self.assertFalse(far_enough(shown, seen),
                             "node %r: %s, graphview %s" % (self.data["nodes"][index]["name"],
                                                            shown, seen))

    def test_a_browser_without_webgl_is_told_so(self):
        browser = Browser("--disable-webgl")
        try:
            self.assertEqual(browser.open(self.html), "failed")
            status = browser.driver.execute_script(
                "return document.getElementById('status').textContent")
            self.assertIn("WebGL is not available", status)
        finally:
            browser.close()

    def cursor(self):
        return self.browser.driver.execute_script(
            "return getComputedStyle(document.querySelector('canvas')).cursor")

    def test_hovering_a_sphere_shows_its_name_and_edges(self):
        visible = self.visible_spheres()
        self.assertTrue(visible, "no sphere to hover")
        self.open_page()
        for index, pixel, _ in visible:
            raw = self.nodes[index][0]
            edges_in, edges_out = self.counts.get(raw, [0, 0])
            self.browser.hover(pixel[0] + 0.5, pixel[1] + 0.5)
            self.assertEqual(self.browser.tip(),
                             [describe(shown_name(raw), edges_in, edges_out), 0])
            self.assertEqual(self.cursor(), "pointer", "over %r" % raw)
        self.browser.hover(SIZE // 2, SIZE - 40)
        self.assertEqual(self.browser.tip(), [None, 0])
        self.assertEqual(self.cursor(), "auto")
        self.assertEqual(self.browser.problems(), [])

    def test_the_search_box_finds_a_node_and_turns_the_view_to_it(self):
        self.open_page()
        wanted = max(range(len(self.nodes)), key=lambda i: len(self.nodes[i][0]))
        name = shown_name(self.nodes[wanted][0])
        part = name[len(name) // 3:len(name) // 3 + 8]
        self.assertIn([name, 0], self.browser.find(part))
        self.assertEqual(self.browser.find(name)[0], [name, 0], "the exact name comes first")
        self.assertEqual(self.browser.find(name.upper())[0], [name, 0], "case aside")
        self.assertEqual(self.browser.find("no node is called this"),
                         [], "a search that finds nothing lists nothing")
        self.browser.find(name)
        self.browser.choose_first()
        edges_in, edges_out = self.counts.get(self.nodes[wanted][0], [0, 0])
        self.assertEqual(self.browser.tip(), [describe(name, edges_in, edges_out), 0])
        # The node found is at the middle of the view, facing the light.
        centre = self.browser.screenshot().getpixel((SIZE // 2, SIZE // 2))
        self.assertFalse(far_enough(centre, self.data["nodes"][wanted]["colour"], 12),
                         "the view's middle is %s, not the node's colour" % (centre,))
        self.assertEqual(self.browser.problems(), [])

    def test_hovering_a_label_shows_its_nodes_name(self):
        # The middle of each label that nothing else of the scene covers, as the file's
        # camera projects the labels' and the spheres' bounds.
        camera = FileCamera(gltf_json(self.scene))

        def rectangle(index):
            box = self.data["nodes"][index]["label"]
            corners = [camera.pixel([box[i], box[j], box[4]]) for i in (0, 1) for j in (2, 3)]
            return (min(c[0] for c in corners), min(c[1] for c in corners),
                    max(c[0] for c in corners), max(c[1] for c in corners))

        def sphere(index):
            at = self.data["nodes"][index]["at"]
            centre, edge = camera.pixel(at), camera.pixel([at[0] + 1.2, at[1], at[2]])
            reach = abs(edge[0] - centre[0])
            return (centre[0] - reach, centre[1] - reach, centre[0] + reach, centre[1] + reach)

        inside = lambda spot, r: r[0] <= spot[0] <= r[2] and r[1] <= spot[1] <= r[3]
        count = len(self.data["nodes"])
        spots = []
        for index in range(count):
            r = rectangle(index)
            spot = ((r[0] + r[2]) / 2, (r[1] + r[3]) / 2)
            others = [rectangle(i) for i in range(count) if i != index] + \
                     [sphere(i) for i in range(count)]
            if 60 <= spot[1] < SIZE - 60 and not any(inside(spot, o) for o in others):
                spots.append((index, spot))
        self.assertGreaterEqual(len(spots), 3, "too few labels to hover: %d" % len(spots))
        self.open_page()
        for index, spot in spots:
            raw = self.nodes[index][0]
            self.browser.hover(spot[0], spot[1])
            self.assertEqual(self.browser.tip(),
                             [describe(shown_name(raw), *self.counts.get(raw, [0, 0])), 0])

    def test_the_mouse_turns_pans_and_zooms(self):
        self.open_page()
        first = scene_extent(self.browser.screenshot())
        width, height = first[2] - first[0], first[3] - first[1]
        middle = (SIZE / 2, SIZE / 2)
        # Zooming in makes the scene larger about the middle of the view.
        self.browser.wheel(middle, -120, 5)
        zoomed = scene_extent(self.browser.screenshot())
        self.assertGreater(zoomed[2] - zoomed[0], width * 1.1, "zoomed %s from %s" % (zoomed, first))
        self.browser.driver.find_element(By.TAG_NAME, "body").send_keys("r")
        self.assertEqual(scene_extent(self.browser.screenshot()), first, "r after zooming")
        # Panning moves the scene with the pointer and leaves its size.
        self.browser.drag("right", middle, (middle[0] + 60, middle[1] + 40))
        panned = scene_extent(self.browser.screenshot())
        for k, moved in enumerate((60, 40, 60, 40)):
            self.assertAlmostEqual(panned[k] - first[k], moved, delta=8,
                                   msg="panned %s from %s" % (panned, first))
        self.browser.driver.find_element(By.TAG_NAME, "body").send_keys("r")
        # Turning the scene a quarter of the way round shows another side of it.
        self.browser.drag("left", middle, (middle[0] + 250, middle[1]))
        turned = scene_extent(self.browser.screenshot())
        self.assertGreater(abs((turned[2] - turned[0]) - width) + abs(turned[0] - first[0]), 20,
                           "turned %s from %s" % (turned, first))
        self.assertAlmostEqual(turned[3] - turned[1], height, delta=height * 0.25)
        self.assertEqual(self.browser.problems(), [])

    def test_r_fits_the_whole_scene_again(self):
        visible = self.visible_spheres()
        self.open_page()
        first = self.browser.screenshot()
        self.browser.find(shown_name(self.nodes[0][0]))
        self.browser.choose_first()
        # Straight after Enter in the search box, r is for the view, not for the box.
        self.browser.driver.switch_to.active_element.send_keys("r")
        again = self.browser.screenshot()
        # Seen from the side of the first frame, the whole scene fitted is the first frame.
        for index, pixel, _ in visible:
            self.assertFalse(far_enough(again.getpixel(pixel), first.getpixel(pixel), 2),
                             "node %r at %s" % (self.data["nodes"][index]["name"], pixel))
        self.assertEqual(self.browser.tip(), [None, 0])


    # ---- Reading the graph: choosing a node, its neighbours, the way back -----------------

    def background_spot(self, screen):
        """A pixel of the first frame's background, away from every node and label."""
        for y in range(80, SIZE - 80, 20):
            for x in range(SIZE // 4, SIZE * 3 // 4, 20):
                if all(not far_enough(screen.getpixel((x + dx, y + dy)), (25.5, 51, 102), 3)
                       for dx in (-12, 0, 12) for dy in (-12, 0, 12)):
                    return x, y
        raise AssertionError("no background to click on")

    def test_choosing_a_node_dims_the_rest_and_lists_its_neighbours(self):
        visible = self.visible_spheres()
        names, edges = read_graph(EXAMPLE)
        self.assertEqual([list(edge) for edge in edges], self.data["edges"],
                         "the page's edges are not the graph file's")
        lit = lambda node: set([node] + neighbours(edges, node, True) + neighbours(edges, node, False))
        # The node in view with the most neighbours that leaves some node in view out.
        chosen = max((v for v in visible if any(o[0] not in lit(v[0]) for o in visible)),
                     key=lambda v: len(lit(v[0])))
        index, pixel, _ = chosen
        self.open_page()
        first = self.browser.screenshot()
        self.browser.click(pixel[0] + 0.5, pixel[1] + 0.5)
        self.assertEqual(self.browser.selected(), index)
        expected = {"name": [shown_name(names[index]), 0],
                    "to": [[shown_name(names[k]), 0] for k in neighbours(edges, index, True)],
                    "from": [[shown_name(names[k]), 0] for k in neighbours(edges, index, False)]}
        self.assertEqual(self.browser.panel(), expected)
        # Off the node, the choice stays; the tip goes.
        spot = self.background_spot(first)
        self.browser.hover(*spot)
        self.assertEqual(self.browser.tip(), [None, 0])
        screen = self.browser.screenshot()
        panel = self.browser.box_of("node")
        for other, at, _ in visible:
            if panel[0] - 2 <= at[0] <= panel[2] + 2 and panel[1] - 2 <= at[1] <= panel[3] + 2:
                continue
            before, after = first.getpixel(at), screen.getpixel(at)
            name = self.data["nodes"][other]["name"]
            if other in lit(index):
                self.assertFalse(far_enough(after, before), "neighbour %r: %s, was %s" %
                                 (name, after, before))
            else:
                self.assertLess(sum(after), sum(before) * 0.7, "%r is not dimmed: %s, was %s" %
                                (name, after, before))
        # A listed name chooses its node.
        links = self.browser.panel_links("links-to") + self.browser.panel_links("linked-from")
        self.assertTrue(links, "the chosen node lists no neighbour")
        target = (neighbours(edges, index, True) + neighbours(edges, index, False))[0]
        links[0].click()
        self.assertEqual(self.browser.selected(), target)
        self.assertEqual(self.browser.panel()["name"], [shown_name(names[target]), 0])
        # Escape lets go of it, and so does a click on empty space; then nothing is dimmed.
        self.browser.key(Keys.ESCAPE)
        self.assertEqual((self.browser.selected(), self.browser.panel()), (-1, None))
        self.browser.click(pixel[0] + 0.5, pixel[1] + 0.5)
        self.assertEqual(self.browser.selected(), index)
        self.browser.click(*spot)
        self.assertEqual((self.browser.selected(), self.browser.panel()), (-1, None))
        screen = self.browser.screenshot()
        for other, at, _ in visible:
            self.assertFalse(far_enough(screen.getpixel(at), first.getpixel(at), 2),
                             "node %r after letting go" % self.data["nodes"][other]["name"])
        self.assertEqual(self.browser.problems(), [])

    def test_f_and_its_button_give_back_the_first_frame_exactly(self):
        visible = self.visible_spheres()
        self.open_page()
        first = self.browser.screenshot()
        middle = (SIZE / 2, SIZE / 2)
        for way_back in ("key", "button"):
            self.browser.drag("left", middle, (middle[0] + 200, middle[1] + 80))
            self.browser.wheel(middle, -120, 3)
            self.browser.drag("right", middle, (middle[0] + 30, middle[1] + 20))
            self.browser.click(visible[0][1][0] + 0.5, visible[0][1][1] + 0.5)
            if way_back == "key":
                self.browser.key("f")
            else:
                self.browser.driver.find_element(By.ID, "first").click()
            self.assertEqual(self.browser.selected(), -1, way_back)
            again = self.browser.screenshot()
            difference = [(x, y) for y in range(0, SIZE, 2) for x in range(0, SIZE, 2)
                          if again.getpixel((x, y)) != first.getpixel((x, y))]
            self.assertEqual(difference[:5], [], "after the %s, pixels differ" % way_back)
        self.assertEqual(self.browser.problems(), [])

    def test_a_tall_window_shows_the_whole_graph(self):
        self.browser.window(SIZE // 2, SIZE)
        try:
            self.open_page()
            for step in ("first frame", "r"):
                if step == "r":
                    self.browser.key("r")
                extent = scene_extent(self.browser.screenshot())
                self.assertGreater(extent[0], 0, "%s: cut off at the left: %s" % (step, extent))
                self.assertLess(extent[2], SIZE // 2 - 4, "%s: cut off at the right: %s" %
                                (step, extent))
                self.assertGreater(extent[2] - extent[0], SIZE // 4, "%s: %s" % (step, extent))
            # The status and the help stay apart.
            status, help_bar = self.browser.box_of("status"), self.browser.box_of("help")
            self.assertTrue(status[1] >= help_bar[3] or status[3] <= help_bar[1] or
                            status[2] <= help_bar[0] or help_bar[2] <= status[0],
                            "status %s and help %s overlap" % (status, help_bar))
        finally:
            self.browser.window(SIZE, SIZE)

    def test_a_tap_chooses_a_node_and_the_help_speaks_of_fingers(self):
        visible = self.visible_spheres()
        self.browser.touch_screen(True)
        try:
            self.open_page()
            help_text = self.browser.driver.execute_script(
                "return document.getElementById('help').textContent")
            self.assertIn("finger", help_text)
            index, pixel, _ = visible[0]
            raw = self.nodes[index][0]
            self.browser.tap(pixel[0] + 0.5, pixel[1] + 0.5)
            self.assertEqual(self.browser.selected(), index)
            self.assertEqual(self.browser.tip(),
                             [describe(shown_name(raw), *self.counts.get(raw, [0, 0])), 0])
            self.assertEqual(self.browser.panel()["name"], [shown_name(raw), 0])
            self.assertEqual(self.browser.problems(), [])
        finally:
            self.browser.touch_screen(False)

    def test_on_a_phone_fingers_turn_pinch_and_tap(self):
        width, height = 390, 844
        self.browser.window(width, height, mobile=True)
        self.browser.touch_screen(True)
        try:
            self.open_page()
            first = self.browser.screenshot()
            size = first.size
            extent = scene_extent(first)
            self.assertTrue(extent[0] > 0 and extent[2] < size[0] - 4, "cut off: %s" % (extent,))
            middle = (size[0] / 2, size[1] / 2)
            # Two fingers moving apart zoom in.
            self.browser.touch_drag([(middle[0] - 40, middle[1]), (middle[0] + 40, middle[1])],
                                    [(middle[0] - 120, middle[1]), (middle[0] + 120, middle[1])])
            zoomed = scene_extent(self.browser.screenshot())
            self.assertGreater(zoomed[2] - zoomed[0] + zoomed[3] - zoomed[1],
                               (extent[2] - extent[0] + extent[3] - extent[1]) * 1.1,
                               "pinched %s from %s" % (zoomed, extent))
            self.browser.key("f")
            # One finger turns.
            self.browser.touch_drag([middle], [(middle[0] + 120, middle[1])])
            turned = scene_extent(self.browser.screenshot())
            self.assertNotEqual(turned, extent)
            self.browser.key("f")
            # The search box and the chosen node's panel fit the screen.
            self.browser.find(self.data["nodes"][0]["name"])
            self.browser.choose_first()
            for element in ("panel", "node"):
                box = self.browser.box_of(element)
                self.assertTrue(box[0] >= 0 and box[2] <= size[0] and box[3] <= size[1],
                                "%s at %s on a %s screen" % (element, box, size))
            self.assertEqual(self.browser.problems(), [])
        finally:
            self.browser.touch_screen(False)
            self.browser.window(SIZE, SIZE)


    def test_firefox_shows_the_first_frame_too(self):
        firefox = shutil.which("firefox-esr") or shutil.which("firefox")
        if not firefox:
            self.skipTest("Debian's firefox-esr is not installed")
        if websocket is None:
            self.skipTest("Debian's python3-websocket, which drives firefox-esr, is not installed")
        visible = self.visible_spheres()
        browser = Firefox(firefox)
        try:
            state = browser.open(self.html)
            if state == "failed":
                self.skipTest("firefox-esr runs headless here, but without WebGL: %s" %
                              browser.evaluate("document.getElementById('status').textContent"))
            self.assertEqual(state, "shown", "the page did not draw its scene in Firefox")
            self.assert_first_frame(browser.screenshot(), visible, "Firefox")
            self.assertEqual(browser.problems(), [])
        finally:
            browser.close()


# ---- Small graphs: an edge's way, a label from behind, a node without a name -------------

def write_graph(folder, names, edges):
    lines = [str(len(names)).encode()] + names + [str(len(edges)).encode()]
    for source, destination in edges:
        lines += [source, destination]
    with open(os.path.join(folder, "referer_final_b.txt"), "wb") as file:
        file.write(b"\n".join(lines) + b"\n")


# Names whose labels the text source draws from bytes that are not printable letters, or
# from none: the page must draw each exactly as the file's triangles do. A line of the graph
# file gives 254 bytes of a name whole; the graph file ends at a byte 26, and its lines at 10
# and 13.
ODD_NAMES = [
    b"",
    b"   ",
    bytes(range(1, 10)) + bytes(range(11, 13)) + bytes(range(14, 26)) + bytes(range(27, 32)) +
    b"\x7f",
    bytes(range(128, 192)),
    bytes(range(192, 256)),
    b"caf\xe9 \xc3\xa9t\xc3\xa9\ttab",
    b"/caf\xc3\xa9/\xe2\x82\xac/\xf0\x9f\x98\x80",
    bytes((33 + i % 94) for i in range(254)),
    b"/docs/index.html?q=1",
]


class SmallGraphs(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="graphview-small-")
        cls.pages = {}
        for name, names, edges in (("edge", [b"/from.html", b""], [(b"/from.html", b"")]),
                                   ("lone", [b"/Lb-7.html"], []),
                                   ("many", [b"/p%d" % i for i in range(60)], []),
                                   ("odd", ODD_NAMES, [])):
            folder = os.path.join(cls.folder, name)
            os.mkdir(folder)
            write_graph(folder, names, edges)
            cls.pages[name] = os.path.join(folder, "graph.html")
            run_snapshot(folder, "--html", cls.pages[name], "--gltf",
                         os.path.join(folder, "graph.glb"))
        cls.browser = Browser()

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def open_page(self, name):
        self.assertEqual(self.browser.open(self.pages[name]), "shown")
        with open(self.pages[name], encoding="utf-8") as file:
            page = file.read()
        return json.loads(page_part(page, "graph-data")), \
            FileCamera(gltf_json(base64.b64decode(page_part(page, "graph-scene"))))

    def test_the_search_brings_a_hidden_node_into_view(self):
        # Sixty nodes on the grid: some stand behind others from the file's camera.
        data, camera = self.open_page("many")
        at = [node["at"] for node in data["nodes"]]

        def hidden_by(index):
            """The nodes whose spheres stand between the file's camera and node `index`."""
            sight = [at[index][k] - camera.position[k] for k in range(3)]
            length = math.sqrt(dot(sight, sight))
            sight = [x / length for x in sight]
            found = []
            for other in range(len(at)):
                d = [at[other][k] - camera.position[k] for k in range(3)]
                along = dot(d, sight)
                gap = dot(d, d) - along * along
                if other != index and 0 < along < length and gap < 1:
                    found.append(other)
            return found

        hidden = [i for i in range(len(at)) if hidden_by(i)]
        self.assertTrue(hidden, "no node of the graph is hidden in the first frame")
        for index in hidden:
            name = data["nodes"][index]["name"]
            self.browser.find('"%s"' % name)
            self.browser.choose_first()
            self.assertEqual(self.browser.selected(), index, name)
            self.assertEqual(self.browser.panel()["name"], [name, 0])
            centre = self.browser.screenshot().getpixel((SIZE // 2, SIZE // 2))
            self.assertFalse(far_enough(centre, data["nodes"][index]["colour"], 16),
                             "the view's middle is %s, not %r's colour %s" %
                             (centre, name, data["nodes"][index]["colour"]))
            self.browser.key("f")
        self.assertEqual(self.browser.problems(), [])

    def test_an_edge_turns_white_toward_where_it_goes(self):
        data, camera = self.open_page("edge")
        screen = self.browser.screenshot()
        source, destination = [camera.pixel(node["at"]) for node in data["nodes"]]
        reach = abs(camera.pixel([data["nodes"][0]["at"][0] + 1.3] + data["nodes"][0]["at"][1:])[0]
                    - source[0])

        def line_colour(t):
            """The colour of the line near the point `t` of the way, where it shows most."""
            x, y = [source[k] + (destination[k] - source[k]) * t for k in (0, 1)]
            near = [screen.getpixel((int(x) + dx, int(y) + dy))
                    for dx in range(-2, 3) for dy in range(-2, 3)]
            return max(near, key=lambda c: sum(abs(a - b) for a, b in zip(c, (25.5, 51, 102))))

        length = math.hypot(destination[0] - source[0], destination[1] - source[1])
        self.assertGreater(length, 4 * reach, "the nodes are too near to see the line between")
        start, end = reach / length, 1 - reach / length
        near_source = line_colour(start + (end - start) * 0.1)
        near_destination = line_colour(end - (end - start) * 0.05)
        colour = data["nodes"][0]["colour"]
        # Where it leaves, the source's colour (as the line's pixels blend with the
        # background); where it arrives, nearly white.
        self.assertGreater(min(near_destination), min(near_source) + 40,
                           "leaving %s, arriving %s (source colour %s)" %
                           (near_source, near_destination, colour))
        self.assertEqual(self.browser.problems(), [])

    def test_the_search_says_how_many_more_match(self):
        self.open_page("many")
        self.assertEqual(len(self.browser.find("/p")), 50)
        self.assertEqual(self.browser.driver.execute_script(
            "return document.querySelector('#results li:last-child').textContent"),
            "and 10 more: type more of the name")
        self.assertEqual(self.browser.find("/p5"), [["/p5", 0]] + [["/p%d" % i, 0]
                                                                  for i in range(50, 60)])

    def test_the_node_without_a_name_can_be_found(self):
        self.open_page("edge")
        self.assertEqual(self.browser.find('""'), [["(no name)", 0]])
        self.browser.choose_first()
        self.assertEqual(self.browser.selected(), 1)
        self.assertEqual(self.browser.panel(),
                         {"name": ["(no name)", 0], "to": [], "from": [["/from.html", 0]]})

    def test_odd_and_long_names_are_drawn_as_the_files_triangles_draw_them(self):
        data, _ = self.open_page("odd")
        self.assertEqual(len(data["nodes"]), len(ODD_NAMES))
        with open(os.path.join(os.path.dirname(self.pages["odd"]), "graph.glb"), "rb") as file:
            assert_labels_drawn_as_the_file_draws_them(self, self.browser, file.read())
        self.assertEqual(self.browser.problems(), [])

    def test_a_label_seen_from_behind_reads_left_to_right(self):
        data, _ = self.open_page("lone")
        self.browser.find(data["nodes"][0]["name"])
        self.browser.choose_first()
        self.browser.key(Keys.ESCAPE)
        front = self.browser.still_screenshot()
        # Half the window's height of drag turns the view half way round the node.
        self.browser.drag("left", (SIZE / 2, SIZE / 2), (SIZE / 2 + SIZE / 2, SIZE / 2))
        behind = self.browser.still_screenshot()

        def columns(screen):
            """The label's letters, column by column from the left: which pixels of the rows
            about the middle of the view are white."""
            found = []
            for x in range(SIZE):
                column = tuple(min(screen.getpixel((x, y))) > 200
                               for y in range(SIZE // 2 - 80, SIZE // 2 + 4))
                if any(column):
                    found.append(column)
            return found

        seen_front, seen_behind = columns(front), columns(behind)
        self.assertGreater(len(seen_front), 50, "the label is not in view")

        def best_match(a, b):
            """The largest share of the columns of the shorter of a and b that the other has
            in the same order, b shifted."""
            best = 0
            for shift in range(-len(b), len(a)):
                same = sum(1 for k in range(len(b)) if 0 <= k + shift < len(a) and
                           a[k + shift] == b[k] and any(b[k]))
                best = max(best, same / min(len(a), len(b)))
            return best

        as_is, mirrored = best_match(seen_front, seen_behind), \
            best_match(seen_front, seen_behind[::-1])
        self.assertGreater(as_is, 0.6, "seen from behind, the label is not the label")
        self.assertGreater(as_is, mirrored + 0.2,
                           "seen from behind, the label reads mirrored (%.2f as is, %.2f "
                           "mirrored)" % (as_is, mirrored))
        self.assertEqual(self.browser.problems(), [])


# ---- A crowded graph, drawn without what is hidden ----------------------------------------

class HiddenLeftOut(unittest.TestCase):
    """The page leaves out of each frame the spheres, labels and edges that nearer ones hide:
    on a crowded graph every view must be the same, pixel for pixel, as the page drawing
    everything shows it."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="graphview-hidden-")
        generator = random.Random(1000)
        names = [b"/%s/page-%d.html" % (generator.choice([b"docs", b"blog", b"news"]), i)
                 for i in range(1000)]
        edges = [(generator.choice(names), generator.choice(names)) for _ in range(4000)]
        write_graph(cls.folder, names, edges)
        page = os.path.join(cls.folder, "graph.html")
        run_snapshot(cls.folder, "--html", page)
        with open(page, encoding="utf-8") as file:
            text = file.read()
        cls.pages = {"as written": page}
        for name, before, after in (
                # Everything drawn: the frame the page must match.
                ("whole", "leaveOutHidden(ratio);", ""),
                # Any cover counted as nearer, however far: a page that hides what shows.
                ("faulty", "var DepthMargin = 0.01;", "var DepthMargin = -1e9;")):
            cls.pages[name] = os.path.join(cls.folder, name + ".html")
            with open(cls.pages[name], "w", encoding="utf-8") as file:
                file.write(with_script_change(text, before, after))
        cls.browser = Browser()

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        shutil.rmtree(cls.folder, ignore_errors=True)

    VIEWS = [
        ("the first frame", []),
        ("turned a little", [("drag", (500, 500), (580, 470))]),
        ("turned round to the labels' backs", [("drag", (500, 500), (1000, 500))]),
        ("turned over the top", [("drag", (500, 300), (520, 700))]),
        ("zoomed into the crowd", [("wheel", (500, 500), -120, 6)]),
        ("panned and zoomed out", [("drag right", (500, 500), (300, 350)),
                                   ("wheel", (500, 500), 120, 3)]),
    ]

    def view(self, page, moves):
        """The still window of `page` after `moves`."""
        self.assertEqual(self.browser.open(self.pages[page]), "shown")
        for move in moves:
            if move[0] == "wheel":
                self.browser.wheel(*move[1:])
            else:
                self.browser.drag("right" if move[0] == "drag right" else "left", *move[1:])
        return self.browser.still_screenshot()

    def differing(self, a, b):
        return sum(1 for x, y in zip(a.getdata(), b.getdata()) if x != y)

    def test_each_view_is_the_one_drawn_whole(self):
        for name, moves in self.VIEWS:
            whole = self.view("whole", moves)
            shown = self.view("as written", moves)
            self.assertEqual(self.differing(whole, shown), 0,
                             "%s: pixels differ from the frame drawn whole" % name)
        self.assertEqual(self.browser.problems(), [])

    def test_the_comparison_catches_a_page_that_hides_what_shows(self):
        self.assertGreater(self.differing(self.view("whole", []), self.view("faulty", [])),
                           1000, "a page that leaves out what shows draws the same frame")


# ---- Names chosen by whoever sends a request ----------------------------------------------

HOSTILE = [
    b'https://x/<img src=x onerror="document.title=\'ran\'">',
    b"<script>document.title='ran'</script>",
    b"/page</script><script>document.title='ran'</script>",
    b"<!--<script>document.title='ran'//",
    b'/a" onmouseover="document.title=\'ran\'" x="',
    b"/b' autofocus onfocus='document.title=`ran`' x='",
    b"/${document.title='ran'}/{{constructor.constructor('document.title=1')()}}",
    b"/line\xe2\x80\xa8separator\xe2\x80\xa9and\xff&amp;&lt;b&gt;",
]


def hostile_edges():
    edges = [(HOSTILE[i], HOSTILE[(i + 1) % len(HOSTILE)]) for i in range(len(HOSTILE))]
    edges.append((HOSTILE[0], HOSTILE[2]))
    return edges


def hostile_graph(folder):
    lines = [str(len(HOSTILE)).encode()] + HOSTILE
    edges = hostile_edges()
    lines.append(str(len(edges)).encode())
    for source, destination in edges:
        lines += [source, destination]
    with open(os.path.join(folder, "referer_final_b.txt"), "wb") as file:
        file.write(b"\n".join(lines) + b"\n")


def with_script_change(page, before, after):
    """The same page with `before` in its script replaced by `after`, and its policy let to
    run the changed script."""
    script = page[page.rindex("<script>") + 8:page.rindex("</script>")]
    changed = script.replace(before, after)
    assert changed != script, "the page's script no longer has %r" % before
    old = base64.b64encode(hashlib.sha256(script.encode()).digest()).decode()
    new = base64.b64encode(hashlib.sha256(changed.encode()).digest()).decode()
    return page.replace(script, changed).replace(old, new)


def with_markup_fault(page):
    """The same page with its one way of showing a name turned into one that reads it as
    markup."""
    return with_script_change(page, "element.textContent = text;", "element.innerHTML = text;")


class NamesStayText(unittest.TestCase):
    MARKUP_FAULT = False

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="graphview-names-")
        hostile_graph(cls.folder)
        cls.html = os.path.join(cls.folder, "names.html")
        cls.glb = os.path.join(cls.folder, "names.glb")
        cls.report = run_snapshot(cls.folder, "--html", cls.html, "--gltf", cls.glb)
        with open(cls.html, encoding="utf-8") as file:
            cls.page = file.read()
        if cls.MARKUP_FAULT:
            cls.page = with_markup_fault(cls.page)
            with open(cls.html, "w", encoding="utf-8") as file:
                file.write(cls.page)
        cls.data = json.loads(page_part(cls.page, "graph-data"))
        cls.camera = FileCamera(gltf_json(base64.b64decode(page_part(cls.page, "graph-scene"))))
        cls.browser = Browser()

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def setUp(self):
        self.assertEqual(self.browser.open(self.html), "shown")
        self.title = self.browser.driver.title

    def assert_nothing_ran(self):
        self.assertEqual(self.browser.driver.title, self.title, "a name's script ran")
        made = self.browser.driver.execute_script("return window.__made")
        self.assertEqual(sorted(set(made) - {"CANVAS", "LI", "SPAN", "BUTTON"}), [],
                         "elements made from a name")
        self.assertEqual(self.browser.driver.execute_script("return document.scripts.length"), 3)
        self.assertEqual(self.browser.problems(), [])

    def test_the_page_holds_each_name_as_data_alone(self):
        # No name is in the page as the log had it: the data is ASCII, with every < > & ' of
        # a name escaped, so the page's markup is its own.
        raw_page = self.page.encode()
        for raw in HOSTILE:
            self.assertNotIn(raw, raw_page)
        for piece, count in (("<script", 3), ("</script>", 3), ("<!--", 0), ("<img", 0)):
            self.assertEqual(self.page.count(piece), count, piece)
        self.assertEqual([node["name"] for node in self.data["nodes"]],
                         [shown_name(raw) for raw in HOSTILE])

    def test_each_label_is_drawn_as_the_files_triangles_draw_it(self):
        with open(self.glb, "rb") as file:
            assert_labels_drawn_as_the_file_draws_them(self, self.browser, file.read())
        self.assert_nothing_ran()

    def test_hovering_each_sphere_shows_its_name_as_text(self):
        nodes, counts = report_nodes(self.report)
        for index, raw in enumerate(HOSTILE):
            node = self.data["nodes"][index]
            expected = [describe(shown_name(raw), *counts.get(raw, [0, 0])), 0]
            # The sphere's centre, or, where something nearer hides it, a point of its label.
            box = node["label"]
            spots = [node["at"]] + [[box[0] + (box[1] - box[0]) * k / 8, (box[2] + box[3]) / 2,
                                     box[4]] for k in range(1, 8)]
            shown = []
            for spot in spots:
                pixel = self.camera.pixel(spot)
                if pixel is None:
                    continue
                self.browser.hover(pixel[0], pixel[1])
                shown.append(self.browser.tip())
                if shown[-1] == expected:
                    break
            self.assertIn(expected, shown, "hovering %r" % raw)
        self.assert_nothing_ran()

    def test_choosing_each_node_lists_its_neighbours_as_text(self):
        edges = [(HOSTILE.index(a), HOSTILE.index(b)) for a, b in hostile_edges()]
        for index, raw in enumerate(HOSTILE):
            self.browser.find(shown_name(raw))
            self.browser.choose_first()
            self.assertEqual(self.browser.panel(),
                             {"name": [shown_name(raw), 0],
                              "to": [[shown_name(HOSTILE[k]), 0]
                                     for k in neighbours(edges, index, True)],
                              "from": [[shown_name(HOSTILE[k]), 0]
                                       for k in neighbours(edges, index, False)]},
                             "choosing %r" % raw)
            # Its first link chooses the node it names.
            self.browser.panel_links("links-to")[0].click()
            self.assertEqual(self.browser.panel()["name"],
                             [shown_name(HOSTILE[neighbours(edges, index, True)[0]]), 0])
        self.assert_nothing_ran()

    def test_searching_each_name_shows_it_as_text(self):
        counts = report_nodes(self.report)[1]
        for raw in HOSTILE:
            name = shown_name(raw)
            self.assertEqual(self.browser.find(name)[:1], [[name, 0]], "searching %r" % raw)
            self.browser.choose_first()
            self.assertEqual(self.browser.tip(), [describe(name, *counts.get(raw, [0, 0])), 0])
        self.assert_nothing_ran()


def main():
    global SNAPSHOT, EXAMPLE
    arguments = sys.argv[1:]
    markup_fault = "--markup-fault" in arguments
    if markup_fault:
        arguments.remove("--markup-fault")
    if len(arguments) < 2:
        sys.exit("usage: page_test.py [--markup-fault] SNAPSHOT_PROGRAM EXAMPLE_FOLDER [TEST...]")
    SNAPSHOT, EXAMPLE = arguments[0], arguments[1]
    if not markup_fault:
        unittest.main(argv=[sys.argv[0], "-v"] + arguments[2:])
    # The checks of the names, on a page that reads a name as markup: each must fail on an
    # assertion (not stop on an error of its own), or they would not catch that mistake.
    NamesStayText.MARKUP_FAULT = True
    suite = unittest.defaultTestLoader.loadTestsFromNames(
        ["NamesStayText.test_hovering_each_sphere_shows_its_name_as_text",
         "NamesStayText.test_searching_each_name_shows_it_as_text",
         "NamesStayText.test_choosing_each_node_lists_its_neighbours_as_text"],
        sys.modules[__name__])
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    caught = len(result.failures) == suite.countTestCases() and not result.errors
    print("a page that reads names as markup: %s" %
          ("every check of the names fails on it, as it must" if caught else "NOT caught"))
    sys.exit(0 if caught else 1)


if __name__ == "__main__":
    main()
