#!/usr/bin/env python3
"""A loopback update server: manifests, installers and signatures that the test wrote, by path.

    fake_update_server.py --scenario S.json [--control C.json] [--log L.jsonl] [--timeout 120]
                          [--cert C.pem --key K.pem]

Same command line, rules, control file and request log as the other fakes (fake_base.py); it
prints its port first, and serves HTTPS when given a certificate and key. Every answer is a
rule of the scenario's "rules" or of the control file, which a test can rewrite between calls:
  {"path": "/updates/latest.json", "status": 200, "body": "text" or JSON, "headers": {...}}
  {"path": "/files/installer", "file": "/path/to/bytes", "hold_file": "/path/that/must/exist"}
"status" defaults to 200; "{base}" in a text or JSON body becomes this server's address;
"hold_file" makes the answer wait until that file exists. Other paths answer 404.
"""
import fake_base


class Handler(fake_base.Handler):
    scripted_body = ""

    def handle_any(self, method, body):
        path = self.request_path()
        self.state.log(self.request_entry(method, path, body))
        rule = self.state.match_rule(path)
        if rule is None:
            self.send_bytes(404, b"not found", {})
            return
        self.wait_as_told(rule)
        if "file" in rule:
            with open(rule["file"], "rb") as f:
                data = f.read()
        else:
            data = self.body_text(rule.get("body", self.scripted_body)).encode()
        self.send_bytes(int(rule.get("status", 200)), data, rule.get("headers") or {})


if __name__ == "__main__":
    fake_base.serve_scenario(Handler, fake_base.State)
