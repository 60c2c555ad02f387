#include "window/bridge_scripts.hpp"

#include "window/event_pieces.hpp"

namespace tovenal_desktop_lib::shell {
namespace {

// Both worlds share the DOM but not their globals; they talk through CustomEvents on `window`
// whose detail is JSON text. A frame of another origin cannot dispatch events on our window,
// and subframes get neither script.
constexpr const char* kOwnTopFrame =
    "location.protocol === 'tovenal:' && location.host === 'localhost' && window.top === window";

constexpr const char* kPage = R"JS((() => {
  if (!(%OWN%) || window.__TOVENAL__) return;
  let nextId = 1;
  const pending = new Map();
  const listeners = new Map();
  let later = null;
  window.addEventListener('tovenal:reply', (e) => {
    let m;
    try { m = JSON.parse(e.detail); } catch (_) { return; }
    const p = pending.get(m.id);
    if (!p) return;
    pending.delete(m.id);
    const settle = () => {
      if (Object.prototype.hasOwnProperty.call(m, 'ok')) p.resolve(m.ok);
      else p.reject(String(m.error));
    };
    // What the page does with a long reply is a task of its own, after a frame with the reading;
    // the replies that come meanwhile wait behind it, in order.
    if (!later && e.detail.length <= %LONG%) return settle();
    if (!later) {
      later = [];
      setTimeout(() => { const all = later; later = null; for (const s of all) s(); }, 0);
    }
    later.push(settle);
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

constexpr const char* kIsolated = R"JS((() => {
  if (!(%OWN%)) return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers[%HANDLER%];
  if (!handler) return;
  const post = (cmd, args) => handler.postMessage(JSON.stringify({ cmd, args }));
  const reply = (id, envelope) => window.dispatchEvent(new CustomEvent('tovenal:reply', {
    detail: '{"id":' + id + ',' + envelope.slice(1),
  }));
  // A long reply comes in pieces before the answer that names them.
  // A long reply comes in pieces before the answer that names them; they are joined with the
  // last one, a task apart from the page's reading of the whole.
  const pieces = new Map();
  window.__tovenalReplyPiece = (key, piece, last) => {
    const got = pieces.get(key) || [];
    got.push(String(piece));
    pieces.set(key, last ? got.join('') : got);
  };
  const whole = (envelope) => {
    const text = String(envelope);
    if (!text.startsWith('{"pieces":')) return text;
    const key = JSON.parse(text).pieces;
    const joined = pieces.get(key);
    pieces.delete(key);
    return typeof joined === 'string' ? joined : JSON.stringify({ error: 'the reply was lost on its way' });
  };
  window.addEventListener('tovenal:invoke', (e) => {
    let req;
    try { req = JSON.parse(e.detail); } catch (_) { return; }
    if (!req || !Number.isSafeInteger(req.id) || typeof req.cmd !== 'string') return;
    post(req.cmd, req.args === undefined ? {} : req.args).then(
      (envelope) => reply(req.id, whole(envelope)),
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

std::string fill(std::string s, const std::string& key, const std::string& value) {
  for (size_t at; (at = s.find(key)) != std::string::npos;) s.replace(at, key.size(), value);
  return s;
}

}  // namespace

std::string page_bridge_script() {
  return fill(fill(kPage, "%OWN%", kOwnTopFrame), "%LONG%", std::to_string(kPieceBytes));
}

std::string isolated_bridge_script(const std::string& handler_name, bool intercept_links) {
  std::string s = fill(kIsolated, "%OWN%", kOwnTopFrame);
  s = fill(s, "%HANDLER%", "'" + handler_name + "'");
  return fill(s, "%INTERCEPT%", intercept_links ? "true" : "false");
}

}  // namespace tovenal_desktop_lib::shell
