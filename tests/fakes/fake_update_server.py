#!/usr/bin/env python3
"""A loopback update server: manifests, installers and signatures that the test wrote, by path.

    fake_update_server.py --routes R.json [--log L.jsonl] [--cert C.pem --key K.pem] [--timeout 120]

Prints the port it listens on (127.0.0.1, a free port) as its first output line, and serves
HTTPS when given a certificate and key.

The routes file is read again on every request, so a test can change it between calls:
  {"/updates/latest.json": {"status": 200, "body": "text" or JSON, "headers": {...}},
   "/files/installer":     {"file": "/path/to/bytes", "hold_file": "/path/that/must/exist"}}
"status" defaults to 200; "{base}" in a text or JSON body becomes this server's address;
"hold_file" makes the answer wait until that file exists. Other paths answer 404. Every
request is logged as one JSON line: {"method", "path", "headers"}.
"""
import argparse
import json
import os
import ssl
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    disable_nagle_algorithm = True
    routes_path = ""
    log_path = ""
    base = ""
    lock = threading.Lock()

    def log_message(self, *args):
        pass

    def do_GET(self):
        path = urllib.parse.urlsplit(self.path).path
        if self.log_path:
            entry = {"method": "GET", "path": path, "headers": {k.lower(): v for k, v in self.headers.items()}}
            with self.lock, open(self.log_path, "a") as f:
                f.write(json.dumps(entry) + "\n")
        try:
            with open(self.routes_path) as f:
                routes = json.load(f)
        except (OSError, ValueError):
            routes = {}
        route = routes.get(path)
        if route is None:
            self.answer(404, b"not found", {})
            return
        if route.get("hold_file"):
            deadline = time.time() + 60
            while not os.path.exists(route["hold_file"]) and time.time() < deadline:
                time.sleep(0.01)
        if "file" in route:
            with open(route["file"], "rb") as f:
                data = f.read()
        else:
            body = route.get("body", "")
            if not isinstance(body, str):
                body = json.dumps(body)
            data = body.replace("{base}", self.base).encode()
        self.answer(int(route.get("status", 200)), data, route.get("headers") or {})

    def answer(self, status, data, headers):
        self.send_response(status)
        self.send_header("Content-Length", str(len(data)))
        for k, v in headers.items():
            self.send_header(k, str(v))
        self.end_headers()
        self.wfile.write(data)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--routes", required=True)
    ap.add_argument("--log")
    ap.add_argument("--cert")
    ap.add_argument("--key")
    ap.add_argument("--timeout", type=float, default=120.0)
    a = ap.parse_args()
    Handler.routes_path = a.routes
    Handler.log_path = a.log or ""
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    port = server.server_address[1]
    scheme = "http"
    if a.cert:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(a.cert, a.key)
        server.socket = ctx.wrap_socket(server.socket, server_side=True)
        scheme = "https"
    Handler.base = f"{scheme}://127.0.0.1:{port}"
    print(port, flush=True)
    timer = threading.Timer(a.timeout, server.shutdown)
    timer.daemon = True
    timer.start()
    server.serve_forever(poll_interval=0.1)


if __name__ == "__main__":
    main()
