#!/usr/bin/env python3
"""A loopback stand-in for the Discogs web API.

Serves database search pages, releases and master versions from a scenario file, answers
scripted statuses and headers by path, logs every request, and stops by itself.

    fake_discogs.py --scenario S.json [--control C.json] [--log L.jsonl] [--timeout 120]
                    [--cert C.pem --key K.pem]

Prints the port it listens on (127.0.0.1, a free port) as its first output line.

Scenario (every member optional):
  "pages": [[result, ...], ...]   one list per search page; a result is a release id (int) or an
                                  object ("{base}" in its strings becomes this server's address)
  "total_pages": n                "pagination" "pages" of every search reply (default: len(pages));
                                  null leaves "pagination" out
  "generate": {"pages": n, "per_page": 50, "bare": false}   generated results instead of "pages"
                                  ("bare": results without a "resource_url")
  "releases": {"id": {...}}       release bodies; other ids get a generated release
  "masters": {"id": n}            the number of versions of that master (default 1)
  "ratings": {"id": {"user": r}}  "/releases/{id}/rating/{user}" answers {"username", "release_id",
                                  "rating": r} (r any JSON value); other users get 404. Path
                                  segments are matched percent-decoded; the log keeps them raw.
  "ratelimit_remaining": "text"   the x-discogs-ratelimit-remaining header of every success
  "sellers": {"name": seller}     inventories, GET /users/{name}/inventory?page=n (the name as
                                  sent, percent-decoded); other names get 404. A seller:
                                  {"pages": [[listing, ...], ...], "total_pages": n (default
                                  len(pages)), "total_items": n (default: all listings), or
                                  "generate": {"pages": n, "per_page": 100}}; "pagination": false
                                  leaves it out. A listing is an object or a release id (int):
                                  listing id 100000 + id, description "Artist id - Release id",
                                  price 10 + id. An inventory that shifts is one whose pages
                                  repeat listings.
  "rules": [rule, ...]            scripted answers, tried in order before the normal ones
The control file, when given, holds a list of rules too; it is read again on every request and
its rules come first.

A rule: {"path": "/releases/3" (exact) or "prefix": "/releases/", "query": {"page": "2"},
         "times": n (default: always), "status": 503, "headers": {...}, "body": "text" or JSON,
         "hold_file": path (wait until it exists), "delay": seconds, "close": true (no reply),
         "truncate": true (status 200, then the connection closes halfway through the body),
         "when_header": {"authorization": "Bearer x"} (only requests with these header values),
         "id": text (counts "times" under this name, so a rewritten control file starts afresh)}
(fake_base.py carries them out). A rule with headers but no status adds them to the normal
answer.
"""
import json
import urllib.parse

import fake_base
from fake_base import State, substitute


def generated_release(rid, base):
    return {
        "id": rid,
        "title": f"Release {rid}",
        "artists_sort": f"Artist {rid}",
        "year": 1990 + rid % 10,
        "community": {"have": 10 + rid % 7, "want": 5, "rating": {"average": 4.0, "count": 3}},
        "genres": ["Rock"],
        "styles": ["Punk"],
        "formats": [{"name": "Vinyl", "qty": "1", "descriptions": ["LP"]}],
        "country": "UK",
        "uri": f"https://www.discogs.test/release/{rid}",
        "resource_url": f"{base}/releases/{rid}",
        "images": [{"type": "primary", "uri": f"https://img.discogs.test/{rid}.jpg"}],
        "num_for_sale": 3,
        "lowest_price": 12.5,
        "videos": [],
        "labels": [{"name": "Label"}],
    }


class Handler(fake_base.Handler):
    def handle_any(self, method, body):
        st = self.state
        parsed = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qsl(parsed.query, keep_blank_values=True)
        st.log(self.request_entry(method, parsed.path, body, raw_path=self.path, query=query,
                                  raw_query=parsed.query))
        self.request_body = body
        rule = st.match_rule(parsed.path, dict(query), self.headers)
        if rule is not None and self.answer_rule(rule):
            return
        self.answer_normally(parsed.path, dict(query), (rule or {}).get("headers") or {})

    def answer_normally(self, path, query, extra_headers):
        st = self.state
        sc = st.scenario
        base = st.base
        headers = {}
        if "ratelimit_remaining" in sc:
            headers["X-Discogs-Ratelimit-Remaining"] = str(sc["ratelimit_remaining"])
        headers.update(extra_headers)
        parts = [p for p in path.split("/") if p]
        if parts == ["database", "search"]:
            page = int(query.get("page", "1") or "1")
            gen = sc.get("generate")
            if gen:
                per_page = int(gen.get("per_page", 50))
                count = int(gen["pages"])
                results = [page * 1000 + i for i in range(per_page)] if 1 <= page <= count else []
                if gen.get("bare"):
                    results = [{"id": r} for r in results]
                total = gen.get("total_pages", count)
            else:
                pages = sc.get("pages", [])
                results = pages[page - 1] if 1 <= page <= len(pages) else []
                total = sc.get("total_pages", len(pages))
            body = {"results": [self.result(r, base) for r in results]}
            if total is not None:
                body["pagination"] = {"page": page, "pages": total, "per_page": 50, "items": len(results)}
            self.answer(200, json.dumps(body), headers)
            return
        if len(parts) == 3 and parts[0] == "users" and parts[2] == "inventory":
            seller = sc.get("sellers", {}).get(urllib.parse.unquote(parts[1]))
            if seller is None:
                self.answer(404, json.dumps({"message": "User does not exist or may have been deleted."}), headers)
                return
            self.answer(200, json.dumps(self.inventory_page(seller, int(query.get("page", "1") or "1"), base)),
                        headers)
            return
        if len(parts) == 2 and parts[0] == "releases":
            rel = sc.get("releases", {}).get(parts[1])
            if rel is None:
                try:
                    rel = generated_release(int(parts[1]), base)
                except ValueError:
                    self.answer(404, json.dumps({"message": "Release not found."}), headers)
                    return
            self.answer(200, json.dumps(substitute(rel, base)), headers)
            return
        if len(parts) == 4 and parts[0] == "releases" and parts[2] == "rating":
            rid, user = (urllib.parse.unquote(p) for p in (parts[1], parts[3]))
            ratings = sc.get("ratings", {}).get(rid, {})
            if user not in ratings:
                self.answer(404, json.dumps({"message": "The requested resource was not found."}), headers)
                return
            body = {"username": user, "release_id": rid, "rating": ratings[user]}
            self.answer(200, json.dumps(body), headers)
            return
        if len(parts) == 3 and parts[0] == "masters" and parts[2] == "versions":
            n = int(sc.get("masters", {}).get(parts[1], 1))
            body = {"pagination": {"page": 1, "pages": n, "per_page": 1, "items": n},
                    "versions": [{"id": 1}]}
            self.answer(200, json.dumps(body), headers)
            return
        self.answer(404, json.dumps({"message": "The requested resource was not found."}), headers)

    def inventory_page(self, seller, page, base):
        gen = seller.get("generate")
        if gen:
            per_page = int(gen.get("per_page", 100))
            count = int(gen["pages"])
            listings = [page * 1000 + i for i in range(per_page)] if 1 <= page <= count else []
            total_pages, total_items = count, count * per_page
        else:
            pages = seller.get("pages", [])
            listings = pages[page - 1] if 1 <= page <= len(pages) else []
            total_pages = len(pages)
            total_items = sum(len(p) for p in pages)
        body = {"listings": [self.listing(x, base) for x in listings]}
        if seller.get("pagination", True):
            body["pagination"] = {"page": page, "per_page": 100,
                                  "pages": seller.get("total_pages", total_pages),
                                  "items": seller.get("total_items", total_items)}
        return body

    def listing(self, x, base):
        if not isinstance(x, int):
            return substitute(x, base)
        return {"id": 100000 + x, "status": "For Sale", "condition": "Very Good Plus (VG+)",
                "price": {"value": 10.0 + x, "currency": "EUR"},
                "uri": f"https://www.discogs.test/sell/item/{100000 + x}",
                "release": {"id": x, "description": f"Artist {x} - Release {x}",
                            "thumbnail": f"https://img.discogs.test/{x}-t.jpg"}}

    def result(self, r, base):
        if isinstance(r, int):
            return {"id": r, "type": "release", "title": f"Artist {r} - Release {r}",
                    "thumb": f"https://img.discogs.test/{r}-thumb.jpg",
                    "resource_url": f"{base}/releases/{r}"}
        return substitute(r, base)



def main():
    # Looked up when called, so a fake that extends the handler can put its own in place.
    fake_base.serve_scenario(Handler, State)


if __name__ == "__main__":
    main()
