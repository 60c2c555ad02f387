"""What every loopback fake shares: scripted rules with their use counts, the request log,
"{base}" substitution, the scripted answers, and serving on a free port of 127.0.0.1 (HTTPS
when given a certificate), printing the port first and stopping by itself.

A rule: {"path": exact or "prefix": text, "query": {name: value}, "when_header": {name: value},
         "times": n, "id": text, and what the fake does with it}; the control file's rules come
first and are read again on every request. What Handler.answer_rule does with one, in order:
"hold_file": path (wait until it exists), "delay": seconds, then "truncate": true (status 200,
then the connection closes halfway through the body), "close": true (no reply) or "status": n
with "body" (text or JSON, "{base}" substituted) and "headers".
"""
import argparse
import json
import os
import socket
import ssl
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class State:
    def __init__(self, scenario, control, log_path):
        self.scenario = scenario
        self.control = control
        self.log_path = log_path
        self.lock = threading.Lock()
        self.used = {}  # rule key -> times answered
        self.base = ""

    def rules(self):
        rules = []
        if self.control and os.path.exists(self.control):
            try:
                with open(self.control) as f:
                    rules += [("c", i, r) for i, r in enumerate(json.load(f))]
            except (OSError, ValueError):
                pass
        rules += [("s", i, r) for i, r in enumerate(self.scenario.get("rules", []))]
        return rules

    def match_rule(self, path, query=None, headers=None):
        """The first rule for this request that has answers left; its use is counted."""
        for source, index, rule in self.rules():
            if "path" in rule and rule["path"] != path:
                continue
            if "prefix" in rule and not path.startswith(rule["prefix"]):
                continue
            if any((query or {}).get(k) != str(v) for k, v in rule.get("query", {}).items()):
                continue
            if any((headers or {}).get(k) != v for k, v in rule.get("when_header", {}).items()):
                continue
            key = ("id", rule["id"]) if "id" in rule else (source, index)
            with self.lock:
                times = rule.get("times")
                if times is not None and self.used.get(key, 0) >= times:
                    continue
                self.used[key] = self.used.get(key, 0) + 1
            return rule
        return None

    def log(self, entry):
        if not self.log_path:
            return
        with self.lock, open(self.log_path, "a") as f:
            f.write(json.dumps(entry) + "\n")


def substitute(value, base):
    if isinstance(value, str):
        return value.replace("{base}", base)
    if isinstance(value, list):
        return [substitute(v, base) for v in value]
    if isinstance(value, dict):
        return {k: substitute(v, base) for k, v in value.items()}
    return value


def wait_for(path):
    deadline = time.time() + 60
    while not os.path.exists(path) and time.time() < deadline:
        time.sleep(0.01)


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # Headers and body leave in separate writes; without this each reply waits on a delayed ACK.
    disable_nagle_algorithm = True
    state: State = None
    # The body of a scripted status that gives none.
    scripted_body = {"message": "scripted"}

    def log_message(self, *args):
        pass

    def do_GET(self):
        self.handle_any("GET", None)

    def do_POST(self):
        self.handle_any("POST", self.read_body())

    def handle_any(self, method, body):
        raise NotImplementedError

    def request_path(self):
        return urllib.parse.urlsplit(self.path).path

    def request_entry(self, method, path, body, **extra):
        """The request's line of the log: method, path, headers (lower-cased names), body."""
        entry = {"method": method, "path": path, **extra,
                 "headers": {k.lower(): v for k, v in self.headers.items()}}
        if body is not None:
            entry["body"] = body
        return entry

    def body_text(self, body):
        body = substitute(body, self.state.base)
        return body if isinstance(body, str) else json.dumps(body)

    def wait_as_told(self, rule):
        if rule.get("hold_file"):
            wait_for(rule["hold_file"])
        if rule.get("delay"):
            time.sleep(float(rule["delay"]))

    def answer_rule(self, rule):
        """Answers as the rule says; False when it says nothing of the answer (its headers then
        go with the fake's own)."""
        self.wait_as_told(rule)
        if rule.get("truncate"):
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.write(b'{"items": [')
            self.wfile.flush()
            self.drop_connection()
            return True
        if rule.get("close"):
            self.drop_connection()
            return True
        if "status" in rule:
            self.answer(int(rule["status"]), self.body_text(rule.get("body", self.scripted_body)),
                        rule.get("headers") or {})
            return True
        return False

    def answer(self, status, body, headers, content_type="application/json"):
        self.send_bytes(status, body.encode(), headers, content_type)

    def read_body(self):
        length = int(self.headers.get("Content-Length", "0") or "0")
        return self.rfile.read(length).decode("utf-8", "replace")

    def drop_connection(self):
        """No reply at all: the client sees the connection close."""
        self.close_connection = True
        try:
            self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

    def send_bytes(self, status, data, headers, content_type=None):
        self.send_response(status)
        if content_type:
            self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        for k, v in headers.items():
            self.send_header(k, str(v))
        self.end_headers()
        self.wfile.write(data)


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # A client that drops its requests (a cancelled search) is no fault of the fake's.
        pass


def serve(handler, add_arguments=None, start=None):
    """Parses --log --timeout --cert --key (and what add_arguments adds), calls start(args) and
    sets handler.base; serves until the timeout."""
    ap = argparse.ArgumentParser()
    ap.add_argument("--log")
    ap.add_argument("--timeout", type=float, default=120.0)
    ap.add_argument("--cert", help="serve HTTPS with this certificate (PEM) ...")
    ap.add_argument("--key", help="... and this key")
    if add_arguments:
        add_arguments(ap)
    a = ap.parse_args()
    if start:
        start(a)
    server = Server(("127.0.0.1", 0), handler)
    port = server.server_address[1]
    scheme = "http"
    if a.cert:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(a.cert, a.key)
        server.socket = ctx.wrap_socket(server.socket, server_side=True)
        scheme = "https"
    handler.base = f"{scheme}://127.0.0.1:{port}"
    if getattr(handler, "state", None) is not None:
        handler.state.base = handler.base
    print(port, flush=True)
    timer = threading.Timer(a.timeout, server.shutdown)
    timer.daemon = True
    timer.start()
    server.serve_forever(poll_interval=0.1)


def serve_scenario(handler, make_state):
    """serve() for fakes driven by --scenario and --control: handler.state = make_state(...)."""
    def add(ap):
        ap.add_argument("--scenario", required=True)
        ap.add_argument("--control")

    def start(a):
        with open(a.scenario) as f:
            scenario = json.load(f)
        handler.state = make_state(scenario, a.control, a.log)

    serve(handler, add, start)
