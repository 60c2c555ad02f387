#!/usr/bin/env python3
"""A loopback stand-in for the product's catalogue service.

    fake_catalog_service.py --scenario S.json [--control C.json] [--log L.jsonl] [--timeout 120]

Prints its port as the first output line, logs every request and stops by itself, like
fake_discogs.py, whose scripted rules ("path", "times", "status", "headers", "body", "delay",
"close", ...) it shares; a rule with "status" 307 and a "Location" header redirects.

Routes:
  POST /catalog/releases/by-ids   {"items": [the records of the asked ids that "releases" holds]}

Scenario (every member optional):
  "releases": {"id": record}      CatalogSellerRelease records by release id ("{base}" in their
                                  strings becomes this server's address)
  "rules": [rule, ...]            scripted answers, tried before the routes
"""
import json

import fake_discogs


class Handler(fake_discogs.Handler):
    def answer_normally(self, path, query, extra_headers):
        sc = self.state.scenario
        if path == "/catalog/releases/by-ids" and self.command == "POST":
            try:
                ids = json.loads(self.last_body or "{}").get("release_ids", [])
            except ValueError:
                self.answer(400, json.dumps({"error": "bad json"}), extra_headers)
                return
            known = sc.get("releases", {})
            items = [fake_discogs.substitute(known[str(i)], self.state.base) for i in ids if str(i) in known]
            self.answer(200, json.dumps({"items": items}), extra_headers)
            return
        self.answer(404, json.dumps({"error": "not found"}), extra_headers)

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0") or "0")
        self.last_body = self.rfile.read(length).decode("utf-8", "replace")
        self.handle_any("POST", self.last_body)


if __name__ == "__main__":
    fake_discogs.main(Handler)
