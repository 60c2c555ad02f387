"""A small W3C WebDriver client over the standard library, for WebKitWebDriver driving the
program's own window (started with --automation)."""
import base64
import json
import os
import socket
import subprocess
import time
import urllib.error
import urllib.request

import xtools

ELEMENT = "element-6066-11e4-a52e-4f735466cecf"


class WebDriverError(Exception):
    def __init__(self, status, value):
        self.status = status
        self.error = value.get("error", "") if isinstance(value, dict) else ""
        self.value = value
        super().__init__(f"HTTP {status}: {value}")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


SHOT_MARK = """
const m = document.createElement('div');
m.id = '__shot_mark';
m.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px;background:#000;opacity:0;pointer-events:none';
document.documentElement.appendChild(m);
let n = 0;
const flip = () => {
  if (!m.isConnected) return;
  m.style.opacity = n++ % 2 ? '0' : '0.001';
  requestAnimationFrame(flip);
};
requestAnimationFrame(flip);
"""


class Driver:
    """WebKitWebDriver on a free loopback port; stopped on exit."""

    def __init__(self, log_path, env=None):
        self.port = free_port()
        self.log = open(log_path, "a")
        self.env = env
        self.base = f"http://127.0.0.1:{self.port}"

    def __enter__(self):
        self.proc = subprocess.Popen(["WebKitWebDriver", f"--port={self.port}"], env=self.env,
                                     stdout=self.log, stderr=subprocess.STDOUT)
        end = time.monotonic() + 60
        while True:
            try:
                if self.call("GET", "/status").get("ready") is not None:
                    return self
            except (OSError, WebDriverError):
                pass
            if self.proc.poll() is not None or time.monotonic() > end:
                raise AssertionError("WebKitWebDriver did not start")
            time.sleep(0.1)

    def __exit__(self, *exc):
        xtools.stop(self.proc, timeout=20)
        self.log.close()

    def call(self, method, path, body=None, timeout=120):
        data = json.dumps(body).encode() if body is not None else None
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json; charset=utf-8"})
        try:
            with urllib.request.urlopen(req, timeout=timeout) as r:
                return json.load(r).get("value")
        except urllib.error.HTTPError as e:
            try:
                value = json.load(e).get("value")
            except ValueError:
                value = {}
            raise WebDriverError(e.code, value) from None

    def session(self, binary, args):
        caps = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {"binary": binary, "args": args}}}}
        value = self.call("POST", "/session", caps)
        return Session(self, value["sessionId"])


class Session:
    def __init__(self, driver, sid):
        self.driver = driver
        self.sid = sid

    def call(self, method, path, body=None):
        return self.driver.call(method, f"/session/{self.sid}{path}", body)

    def end(self):
        try:
            self.call("DELETE", "")
        except (OSError, WebDriverError):
            pass

    def close_window(self):
        return self.call("DELETE", "/window")

    def go(self, url):
        self.call("POST", "/url", {"url": url})

    def url(self):
        return self.call("GET", "/url")

    def js(self, script, *args):
        """Runs `script` as a function body in the page; returns its value."""
        return self.call("POST", "/execute/sync", {"script": script, "args": list(args)})

    def find_all(self, css):
        return [e[ELEMENT] for e in self.call("POST", "/elements", {"using": "css selector", "value": css})]

    def find_xpath(self, xpath):
        return [e[ELEMENT] for e in self.call("POST", "/elements", {"using": "xpath", "value": xpath})]

    def click(self, eid):
        self.call("POST", f"/element/{eid}/click", {})

    def type(self, eid, text):
        self.call("POST", f"/element/{eid}/value", {"text": text})

    def clear(self, eid):
        self.call("POST", f"/element/{eid}/clear", {})

    def text(self, eid):
        return self.call("GET", f"/element/{eid}/text")

    def js_async(self, script, *args):
        """Runs `script` with a callback as its last argument; returns what it is called with."""
        return self.call("POST", "/execute/async", {"script": script, "args": list(args)})

    def screenshot(self, path):
        # Two frames later the page's last changes have surely been painted.
        self.js_async("const done = arguments[arguments.length - 1];"
                      " requestAnimationFrame(() => requestAnimationFrame(() => done(true)))")
        # WebKit takes the shot at the page's next paint, and a page drawn without compositing
        # paints only when something changes: a pixel that shows nothing keeps it painting.
        self.js(SHOT_MARK)
        try:
            png = base64.b64decode(self.call("GET", "/screenshot"))
        finally:
            self.js("const m = document.getElementById('__shot_mark'); if (m) m.remove();")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(png)
