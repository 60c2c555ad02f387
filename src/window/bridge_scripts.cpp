/*
 * Builds the two scripts that link the page to the host. A call runs from invoke in the page's
 * world, as an event, to the isolated world, which posts it to the native handler and sends the
 * answer back the same way under the call's id. Host events and pieces of long replies enter
 * through functions on the isolated world's window and are passed on as DOM events. The scripts
 * are templates whose %...% marks are filled in when they are requested.
 */
#include "window/bridge_scripts.hpp"

namespace tovenal_desktop_lib::shell {
namespace {

// Both worlds share the DOM but not their globals; they talk through CustomEvents on `window`
// whose detail is JSON text. A frame of another origin cannot dispatch events on our window,
// and subframes get neither script.
constexpr const char* kOwnTopFrame =
    "location.protocol === 'tovenal:' && location.host === 'localhost' && window.top === window";

// An invoke is entered in `pending` before its event is dispatched, because dispatch runs the
// other world's listener at once; arguments that cannot be serialized reject earlier and leave no
// entry. A reply settles its promise once, and an unknown id is ignored. Pieces arrive as a key, a
// space and JSON, so a key holds no space: a head with path ["ok"] and value {"ok":[]}, then [1,2]
// and [3], joins to {"ok":[1,2,3]}. Each listen wraps its handler, so one function registered
// twice is called twice and removed separately.
constexpr const char* kPage = R"JS((() => {
  if (!(%OWN%) || window.__TOVENAL__) return;
  let nextId = 1;
  const pending = new Map();
  const listeners = new Map();
  // A long reply: its pieces, read as they come, until the answer that names them.
  const partial = new Map();
  window.addEventListener('tovenal:piece', (e) => {
    const text = String(e.detail);
    const at = text.indexOf(' ');
    let value;
    try { value = JSON.parse(text.slice(at + 1)); } catch (_) { return; }
    const key = text.slice(0, at);
    const got = partial.get(key);
    if (!got) partial.set(key, { head: value, rest: [] });
    else got.rest.push(value);
  });
  // The first piece is {path, value}: the reply with its longest array left empty, and the way
  // to that array; the others hold its elements in order.
  const joined = (key) => {
    const got = partial.get(key);
    partial.delete(key);
    try {
      let target = got.head.value;
      for (const step of got.head.path) target = target[step];
      for (const part of got.rest) for (const v of part) target.push(v);
      return got.head.value;
    } catch (_) {
      return { error: 'the reply was lost on its way' };
    }
  };
  window.addEventListener('tovenal:reply', (e) => {
    let m;
    try { m = JSON.parse(e.detail); } catch (_) { return; }
    const p = pending.get(m.id);
    if (!p) return;
    pending.delete(m.id);
    if (typeof m.pieces === 'string') m = joined(m.pieces);
    if (Object.prototype.hasOwnProperty.call(m, 'ok')) p.resolve(m.ok);
    else p.reject(String(m.error));
  });
  // A batch of events, in the order they were emitted: a JSON array of {event, payload}.
  window.addEventListener('tovenal:events', (e) => {
    let batch;
    try { batch = JSON.parse(e.detail); } catch (_) { return; }
    if (!Array.isArray(batch)) return;
    const call = (h, m) => { try { h(m.payload); } catch (err) { console.error(err); } };
    for (const m of batch) {
      const set = listeners.get(m && m.event);
      if (!set) continue;
      // The listeners as they are at the event; a lone one without copying the set.
      if (set.size === 1) call(set.values().next().value, m);
      else for (const h of Array.from(set)) call(h, m);
    }
  });
  const host = Object.freeze({
    invoke(name, args) {
      return new Promise((resolve, reject) => {
        const id = nextId++;
        let detail;
        try {
          detail = JSON.stringify({ id, cmd: String(name), args: args === undefined ? {} : args });
        } catch (err) { reject(String(err)); return; }
        pending.set(id, { resolve, reject });
        window.dispatchEvent(new CustomEvent('tovenal:invoke', { detail }));
      });
    },
    listen(eventName, handler) {
      const name = String(eventName);
      if (!listeners.has(name)) listeners.set(name, new Set());
      const entry = (p) => handler(p);
      listeners.get(name).add(entry);
      return () => { const s = listeners.get(name); if (s) s.delete(entry); };
    },
  });
  Object.defineProperty(window, '__TOVENAL__', { value: host, writable: false, configurable: false });
})();)JS";

// The reply is spliced as text, without parsing it: id 7 and {"ok":5} give {"id":7,"ok":5}. This
// needs an envelope that is a JSON object with at least one member and no space before its brace,
// and an id already checked to be an integer. A failed post is answered as an error envelope, so
// the page's promise still settles. The click listener sits on the window in the bubbling phase,
// after the page's own handlers, which is why it can respect defaultPrevented.
constexpr const char* kIsolated = R"JS((() => {
  if (!(%OWN%)) return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers[%HANDLER%];
  if (!handler) return;
  const post = (cmd, args) => handler.postMessage(JSON.stringify({ cmd, args }));
  const reply = (id, envelope) => window.dispatchEvent(new CustomEvent('tovenal:reply', {
    detail: '{"id":' + id + ',' + envelope.slice(1),
  }));
  // A long reply comes in pieces before the answer that names them; each goes on to the page
  // as it comes, to be read there in a task of its own.
  window.__tovenalReplyPiece = (key, piece) => window.dispatchEvent(new CustomEvent('tovenal:piece', {
    detail: String(key) + ' ' + String(piece),
  }));
  window.addEventListener('tovenal:invoke', (e) => {
    let req;
    try { req = JSON.parse(e.detail); } catch (_) { return; }
    if (!req || !Number.isSafeInteger(req.id) || typeof req.cmd !== 'string') return;
    post(req.cmd, req.args === undefined ? {} : req.args).then(
      (envelope) => reply(req.id, String(envelope)),
      (err) => reply(req.id, JSON.stringify({ error: String(err && err.message || err) })));
  });
  window.__tovenalDeliver = (batchText) => window.dispatchEvent(new CustomEvent('tovenal:events', {
    detail: String(batchText),
  }));
  if (%INTERCEPT%) {
    // Links meant for a new window go to the system's handler; the page's own handling wins.
    window.addEventListener('click', (e) => {
      if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
      const a = e.composedPath().find((n) => n instanceof Element && n.tagName === 'A' && n.hasAttribute('href'));
      if (!a || !(a.target === '_blank' || e.ctrlKey || e.shiftKey)) return;
      let url;
      try { url = new URL(a.href, location.href); } catch (_) { return; }
      if (!['http:', 'https:', 'mailto:', 'tel:'].includes(url.protocol)) return;
      e.preventDefault();
      post('shell:opener.open_url', { url: url.href }).catch(() => {});
    });
  }
})();)JS";

// Replaces every occurrence, searching from the start each time, so a value must not contain its
// own key or the loop would not end.
std::string fill(std::string s, const std::string& key, const std::string& value) {
  for (size_t at; (at = s.find(key)) != std::string::npos;) s.replace(at, key.size(), value);
  return s;
}

}  // namespace

std::string page_bridge_script() { return fill(kPage, "%OWN%", kOwnTopFrame); }

std::string isolated_bridge_script(const std::string& handler_name, bool intercept_links) {
  std::string s = fill(kIsolated, "%OWN%", kOwnTopFrame);
  // The name is put between single quotes as it is, so bridge becomes 'bridge'; it must hold no
  // quote, backslash or line break.
  s = fill(s, "%HANDLER%", "'" + handler_name + "'");
  // Becomes the bare condition of an if: with false the link handling stays in the script but its
  // listener is never added.
  return fill(s, "%INTERCEPT%", intercept_links ? "true" : "false");
}

}  // namespace tovenal_desktop_lib::shell
