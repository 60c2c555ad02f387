#!/usr/bin/env python3
"""A loopback stand-in for the product's catalogue service.

    fake_catalog_service.py --scenario S.json [--control C.json] [--log L.jsonl] [--timeout 120]

Same command line, rules, control file and request log (with headers and bodies) as
fake_discogs.py, whose request handling it extends; it prints its port first. Answers by path
from ROUTES; a path without a route gets 404. A rule with "status" 307 and a "Location" header
redirects.

Scenario (every member optional):
  "candidates": [c, ...]     the whole candidate list of POST /catalog/candidates, served by its
                             "offset" and "limit"; a candidate is a release id (int, a generated
                             candidate) or an object
  "page_size": n             at most n candidates per reply, whatever the limit ("has_more"
                             still says whether more follow)
  "total": n                 the "total" of every reply (default: the length of the list);
                             null leaves it out
  "releases": {"id": record} the CatalogSellerRelease records that POST /catalog/releases/by-ids
                             answers for the asked ids it holds, in the order asked
  "valid_tokens": [t, ...]   only "Authorization: Bearer t" is accepted; others get 401
  "rules": [rule, ...]       as in fake_discogs.py, tried before the routes
"""
import json
import sys

import fake_discogs


def generated_candidate(rid):
    return {
        "release_id": rid,
        "master_id": None,
        "title": f"Release {rid}",
        "artist": f"Artist {rid}",
        "year": 1990 + rid % 10,
        "country": "UK",
        "uri": f"https://www.discogs.test/release/{rid}",
        "thumb": f"https://img.discogs.test/{rid}-thumb.jpg",
    }


def candidates_route(handler, query):
    sc = handler.state.scenario
    everything = [generated_candidate(c) if isinstance(c, int) else c for c in sc.get("candidates", [])]
    offset = int(query.get("offset", "0") or "0")
    limit = int(query.get("limit", "500") or "500")
    if "page_size" in sc:
        limit = min(limit, int(sc["page_size"]))
    items = everything[max(offset, 0):max(offset, 0) + limit]
    body = {"items": items, "has_more": offset + len(items) < len(everything)}
    total = sc.get("total", len(everything))
    if total is not None:
        body["total"] = total
    return 200, body


def releases_by_ids_route(handler, query):
    try:
        ids = json.loads(handler.request_body or "{}").get("release_ids", [])
    except (ValueError, AttributeError):
        return 400, {"detail": "bad body"}
    known = handler.state.scenario.get("releases", {})
    items = [fake_discogs.substitute(known[str(i)], handler.state.base) for i in ids if str(i) in known]
    return 200, {"items": items}


# Path -> function(handler, query) giving (status, JSON body).
ROUTES = {
    "/catalog/candidates": candidates_route,
    "/catalog/releases/by-ids": releases_by_ids_route,
}


class Handler(fake_discogs.Handler):
    def answer_normally(self, path, query, extra_headers):
        sc = self.state.scenario
        valid = sc.get("valid_tokens")
        if valid is not None and self.headers.get("Authorization") not in [f"Bearer {t}" for t in valid]:
            self.answer(401, json.dumps({"detail": "Sesion expirada"}), extra_headers)
            return
        route = ROUTES.get(path)
        if route is None:
            self.answer(404, json.dumps({"detail": "Not Found"}), extra_headers)
            return
        status, body = route(self, query)
        self.answer(status, json.dumps(body), extra_headers)


if __name__ == "__main__":
    fake_discogs.Handler = Handler
    sys.exit(fake_discogs.main())
