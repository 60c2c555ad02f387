"""The page <-> host bridge and the page's policy, in the real web view. The probe program
serves the fixture interface; its page runs the checks and reports them through a command."""
import http.server
import os
import subprocess
import sys
import threading

sys.path.insert(0, os.path.dirname(__file__))
import xtools  # noqa: E402


class Recorder(http.server.BaseHTTPRequestHandler):
    """A loopback origin that no "connect-src" source names; it must never be reached."""
    seen = []

    def do_GET(self):
        Recorder.seen.append(self.path)
        self.send_response(200)
        self.send_header("Access-Control-Allow-Origin", "*")
        self.end_headers()
        self.wfile.write(b"reached")

    def log_message(self, *args):
        pass


def main():
    a = xtools.window_test_args(("probe", "out"))
    os.makedirs(a.out, exist_ok=True)

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Recorder)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    port = server.server_address[1]
    try:
        with xtools.Program([a.probe], env={"TOVENAL_PROBE_PORT": str(port)}) as prog:
            r = xtools.page_report(prog, "main")
            subprocess.run(["import", "-window", "root", os.path.join(a.out, "bridge.png")], check=True)

            # The bridge exists in the page; the host's handler itself does not, nor in a subframe.
            assert r["bridge"] == "object", r
            assert r["handler_in_page"] == "undefined", r
            assert r["frame"] == {"frame": True, "bridge": "undefined", "handler": "undefined"}, r["frame"]

            # A command's reply (answered from a task thread), rejected calls with their error text.
            assert r["echo"] == {"ok": {"a": 1, "text": 'eñe "quoted"', "list": [1.5, None]}}, r["echo"]
            assert r["long_echo"] == "same", r["long_echo"]
            assert r["missing_arg"] == {"error": "invalid args `searchId` for command `cancel_discogs_search`: "
                                                 "command cancel_discogs_search missing required key searchId"}, r
            assert r["unknown"] == {"error": "Command no_such_command not found"}, r
            assert r["cancel"] == {"ok": None}, r

            # An event emitted on a task thread reaches the page's listener.
            assert r["event"] == {"search_id": "search-42", "event": "status",
                                  "payload": {"done": 1, "message": "probe"}}, r["event"]

            # The policy: listed inline scripts run, an injected one does not, eval is refused,
            # and so is a request to an origin that connect-src does not name.
            assert r["inline_listed"] == "ran", r
            assert r["injected"] == "no", r
            assert r["eval"] == "EvalError" and r["function_ctor"] == "EvalError", r
            assert r["foreign_fetch"] == "TypeError", r
            directives = {(v["directive"], v["blocked"]) for v in r["violations"]}
            assert ("script-src-elem", "inline") in directives or ("script-src", "inline") in directives, directives
            assert ("script-src", "eval") in directives, directives
            assert ("connect-src", f"http://127.0.0.1:{port}/connect") in directives, directives

            # A payload with a query string, served as text from our own scheme.
            assert r["payload"] == {"status": 200, "type": "text/plain", "text": '0:["root payload"]\n'}, r["payload"]

            # The shell's own operations: reads served, changes and ungranted modules refused.
            assert r["is_maximized"] == {"ok": False}, r
            assert r["inner_size"] == {"ok": {"width": 1440, "height": 960}}, r
            assert r["app_version"] == {"ok": "0.1.16"}, r
            for key, op in (("set_title", "window.set_title"), ("open_path", "opener.open_path"),
                            ("updater_check", "updater.check"), ("create_window", "webview.create_webview_window")):
                assert r[key] == {"error": f"shell operation {op} is not allowed on window main"}, (key, r[key])
            for key in ("open_file_url", "open_js_url"):
                assert "error" in r[key] and "only http, https, mailto and tel" in r[key]["error"], r[key]

            # Clicked links for a new window go to the opener, for its four schemes only.
            opened_lines = lambda: [line for line in prog.lines() if line.startswith("opened ")]
            xtools.wait_for("the opened links", lambda: len(opened_lines()) >= 2)
            # Navigation away from our origin is refused and the page stays.
            nav = f"http://127.0.0.1:{port}/navigate"
            xtools.wait_for("the refused navigation",
                            lambda: any(line == f"tovenal: blocked navigation to {nav}" for line in prog.lines("err")))
            prog.send("ping")
            alive = xtools.page_report(prog, "alive")
            assert alive["href"] == "tovenal://localhost/index.html", alive
            assert alive["payload"]["search_id"] == "ping", alive
            opened = opened_lines()
            assert opened == ["opened mailto:someone@example.org", "opened https://example.org/page"], opened
            assert prog.proc.poll() is None, "the probe ended"
    finally:
        server.shutdown()
    assert Recorder.seen == [], Recorder.seen
    print("bridge test passed")


if __name__ == "__main__":
    main()
