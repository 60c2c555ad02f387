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
import json
import threading
import urllib.parse

import fake_base


class Handler(fake_base.Handler):
    routes_path = ""
    log_path = ""
    base = ""
    lock = threading.Lock()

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
            fake_base.wait_for(route["hold_file"])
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
        self.send_bytes(status, data, headers)


def main():
    def add(ap):
        ap.add_argument("--routes", required=True)

    def start(a):
        Handler.routes_path = a.routes
        Handler.log_path = a.log or ""

    fake_base.serve(Handler, add, start)


if __name__ == "__main__":
    main()
