#!/usr/bin/env python3
"""A loopback stand-in for Bandcamp: the discovery API and album or track pages.

    fake_bandcamp.py --scenario S.json [--control C.json] [--log L.jsonl] [--timeout 120]
                     [--cert C.pem --key K.pem]

Prints the port it listens on (127.0.0.1, a free port) as its first output line.

Scenario (every member optional; "{base}" in any string becomes this server's address):
  "pages": [page, ...]          Discover replies in order: the first answers a request whose
                                "cursor" is null, page i+1 answers the cursor that page i gave.
                                A page is {"results": [...], "result_count": n, "cursor": "c"}; a
                                result that is a text "x" becomes a full item for {base}/album/x.
                                A request with an unknown cursor gets an empty page.
  "generate": {"count": n, "per_page": 60, "result_count": n}   generated pages instead
  "albums": {"/album/x": album}  how pages answer; any other /album/ or /track/ path is "full"
      album: {"kind": "full" | "challenge" | "small", "status": 200, "fixture": "file.html",
              "delay": seconds, "hold_file": path}
  "fixtures_dir": path          where "fixture" files are read from
  "rules": [rule, ...]          scripted answers tried first, as in fake_discogs.py:
      {"path" | "prefix", "times", "status", "headers", "body", "hold_file", "delay", "close", "id"}
The control file, when given, holds a list of rules too, read again on every request, first.

The log has one line per request: {"method", "path", "body", "headers", "active"} where
"active" counts the page requests under way when it arrived, itself included; when a page
request ends, a line {"method": "END", "path"} follows.
"""
import json
import os

import fake_base
from fake_base import substitute


def item_for(key, base):
    return {
        "title": f"Album {key}",
        "item_url": f"{base}/album/{key}",
        "album_artist": None,
        "band_name": f"Band {key}",
        "band_location": "Berlin, Germany",
        "release_date": "20 Mar 2015 00:00:00 GMT",
        "track_count": 8,
        "price": {"amount": 700, "currency": "EUR"},
        "primary_image": {"image_id": 123},
    }


def full_page(path, base):
    key = path.rstrip("/").split("/")[-1]
    ld = {
        "@type": "MusicAlbum",
        "name": f"Album {key}",
        "datePublished": "12 March 2019",
        "byArtist": {"name": f"Band {key}"},
        "offers": {"price": 7.5, "priceCurrency": "EUR"},
        "track": {"itemListElement": [{"position": 1}, {"position": 2}, {"position": 3}]},
    }
    blob = json.dumps({"thumbs": [{"id": i} for i in range(12)], "more_thumbs_available": True})
    body = f"""<!DOCTYPE html><html><head>
<meta property="og:title" content="Album {key}, by Band {key}">
<meta property="og:image" content="https://img.bandcamp.test/{key}.jpg">
<meta property="og:description" content="The page of {key}.">
<script type="application/ld+json">{json.dumps(ld)}</script>
</head><body>
<div id="band-name-location"><span class="title">Label {key}</span><span class="location">Berlin</span></div>
<div class="tralbum-tags"><a class="tag" href="{base}/tag/ambient">Ambient</a><a class="tag" href="{base}/tag/techno">techno</a></div>
<div class="tralbum-credits">released March 12, 2019</div>
<div id="collectors-data" data-blob='{blob}'></div>
<!-- {"padding " * 600} -->
</body></html>"""
    return body


class State(fake_base.State):
    def __init__(self, scenario, control, log_path):
        super().__init__(scenario, control, log_path)
        self.active = 0
        self.pages = None

    def discover_pages(self):
        if self.pages is not None:
            return self.pages
        sc = self.scenario
        gen = sc.get("generate")
        if gen:
            count, per = int(gen["count"]), int(gen.get("per_page", 60))
            total = int(gen.get("result_count", count))
            keys = [f"a-{i}" for i in range(1, count + 1)]
            chunks = [keys[i:i + per] for i in range(0, count, per)] or [[]]
            pages = []
            for n, chunk in enumerate(chunks):
                cursor = f"c{n + 2}" if n + 1 < len(chunks) else None
                pages.append({"results": chunk, "result_count": total, "cursor": cursor})
        else:
            pages = sc.get("pages", [])
        self.pages = pages
        return pages


class Handler(fake_base.Handler):
    scripted_body = {"error": "scripted"}

    def handle_any(self, method, body):
        st = self.state
        path = self.request_path()
        is_page = "/album/" in path or "/track/" in path
        with st.lock:
            if is_page:
                st.active += 1
            active = st.active
        st.log(self.request_entry(method, path, body, active=active))
        try:
            self.answer_request(path, body)
        finally:
            if is_page:
                with st.lock:
                    st.active -= 1
                st.log({"method": "END", "path": path})

    def answer_request(self, path, body):
        rule = self.state.match_rule(path)
        if rule is not None and self.answer_rule(rule):
            return
        if path == "/api/discover/1/discover_web":
            self.answer_discover(body)
        elif "/album/" in path or "/track/" in path:
            self.answer_page(path)
        else:
            self.answer(404, "not found", {}, "text/plain")

    def answer_discover(self, body):
        st = self.state
        try:
            cursor = json.loads(body or "{}").get("cursor")
        except ValueError:
            cursor = None
        pages = st.discover_pages()
        reply = {"results": [], "result_count": 0}
        for i, page in enumerate(pages):
            wanted = None if i == 0 else pages[i - 1].get("cursor")
            if wanted == cursor:
                reply = dict(page)
                break
        reply["results"] = [item_for(r, st.base) if isinstance(r, str) else substitute(r, st.base)
                            for r in reply.get("results", [])]
        self.answer(200, json.dumps(reply), {})

    def answer_page(self, path):
        st = self.state
        album = st.scenario.get("albums", {}).get(path, {})
        self.wait_as_told(album)
        kind = album.get("kind", "full")
        if album.get("fixture"):
            with open(os.path.join(st.scenario.get("fixtures_dir", "."), album["fixture"]), encoding="utf-8") as f:
                text = substitute(f.read(), st.base)
        elif kind == "challenge":
            text = "<html><head><title>Client Challenge</title></head><body>" + "x" * 5000 + "</body></html>"
        elif kind == "small":
            text = "<html><body>too short</body></html>"
        else:
            text = full_page(path, st.base)
        self.answer(int(album.get("status", 200)), text, {}, "text/html; charset=utf-8")



def main():
    fake_base.serve_scenario(Handler, State)


if __name__ == "__main__":
    main()
