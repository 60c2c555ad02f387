"""What a person sees and reaches in the page, measured in the real window: controls that take
clicks on their whole area, nothing wrapped, cut or scrolled sideways that should not be, the
results table's header and cells, the focus ring of every control reached by Tab, and axe-core's
WCAG 2.2 A and AA rules. Each check returns the faults it finds as texts, empty when none."""
import os

AXE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "web", "node_modules", "axe-core",
                   "axe.min.js")
AXE_TAGS = ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa", "wcag22aa"]
TAB = "\ue004"

NAME = """
const name = (el) => el.tagName.toLowerCase() + (el.id ? '#' + el.id : '') +
  (el.className && typeof el.className === 'string' ? '.' + el.className.trim().split(/\\s+/).join('.') : '') +
  ' "' + (el.textContent || el.getAttribute('aria-label') || '').trim().slice(0, 40) + '"';
"""

LAYOUT = NAME + """
const faults = [];
const lineTops = (el) => {
  const r = document.createRange();
  r.selectNodeContents(el);
  return new Set(Array.from(r.getClientRects()).filter((x) => x.width > 0).map((x) => Math.round(x.top))).size;
};
const doc = document.documentElement;
if (doc.scrollWidth > doc.clientWidth) faults.push(`the page scrolls sideways: ${doc.scrollWidth} > ${doc.clientWidth}`);
const items = Array.from(document.querySelectorAll('header nav li'));
if (new Set(items.map((li) => Math.round(li.getBoundingClientRect().top))).size > 1) faults.push('the navigation wraps');
const bar = document.querySelector('header');
for (const a of document.querySelectorAll('header nav a')) {
  if (a.getBoundingClientRect().right > bar.getBoundingClientRect().right) faults.push('off the top bar: ' + name(a));
}
const who = document.querySelector('.profile-name');
if (who && who.scrollWidth > who.clientWidth && !who.title.includes(who.textContent.replace(/^Perfil: /, '')))
  faults.push('a cut profile name without its whole text in title');
for (const b of document.querySelectorAll('button')) {
  if (lineTops(b) > 1) faults.push('wraps: ' + name(b));
  if (b.scrollWidth > b.clientWidth + 1) faults.push('cut: ' + name(b));
}
const pane = document.querySelector('.search-filters');
if (pane && pane.scrollWidth > pane.clientWidth)
  faults.push(`the filter pane overflows sideways: ${pane.scrollWidth} > ${pane.clientWidth}`);
return faults;
"""

# The points of a control a person may click: its centre and, 3 px in, its corners.
HITS = NAME + """
const b = arguments[0];
const r = b.getBoundingClientRect();
const points = [[r.left + r.width / 2, r.top + r.height / 2], [r.left + 3, r.top + 3], [r.right - 3, r.top + 3],
                [r.left + 3, r.bottom - 3], [r.right - 3, r.bottom - 3]];
return points.flatMap(([x, y]) => {
  const hit = document.elementFromPoint(x, y);
  return hit && b.contains(hit) ? [] : [`${name(b)} at ${Math.round(x)},${Math.round(y)} hits ${hit ? name(hit) : 'nothing'}`];
});
"""

TABLE = NAME + """
const scroll = arguments[0];
const faults = [];
const head = scroll.querySelector('thead');
const top = scroll.getBoundingClientRect().top + scroll.clientTop;
if (Math.abs(head.getBoundingClientRect().top - top) > 1)
  faults.push(`the header is ${Math.round(top - head.getBoundingClientRect().top)} px above the view`);
for (const th of scroll.querySelectorAll('th'))
  if (th.scrollWidth > th.clientWidth) faults.push(`header cut by ${th.scrollWidth - th.clientWidth} px: ${name(th)}`);
const cut = new Set();
for (const tr of scroll.querySelectorAll('tbody tr')) {
  Array.from(tr.children).forEach((td, col) => {
    for (const el of [td, ...td.querySelectorAll('*')]) {
      if (el.scrollWidth <= el.clientWidth || el.querySelector('*:not(br)')) continue;
      cut.add(col);
      if (getComputedStyle(el).textOverflow !== 'ellipsis' || getComputedStyle(el).display === 'flex')
        faults.push(`cut without an ellipsis in column ${col}: ${name(el)}`);
      if (el.title !== el.textContent) faults.push(`cut without its whole text in title in column ${col}: ${name(el)}`);
    }
  });
}
return {faults, cut: Array.from(cut).sort((a, b) => a - b)};
"""

FOCUSED = NAME + """
const e = document.activeElement;
if (!e || e === document.body) return null;
window.__tabbed = window.__tabbed || new WeakMap();
if (!window.__tabbed.has(e)) window.__tabbed.set(e, (window.__tabbedCount = (window.__tabbedCount || 0) + 1));
const ring = (el) => {
  const s = getComputedStyle(el);
  return (s.outlineStyle !== 'none' && parseFloat(s.outlineWidth) >= 1) || s.boxShadow !== 'none';
};
// A control drawn by its label (the radio itself hidden) shows its focus on the label.
const hidden = getComputedStyle(e).opacity === '0';
const shown = e.matches(':focus-visible') && (hidden ? !!e.closest('label') && ring(e.closest('label')) : ring(e));
return {n: window.__tabbed.get(e), name: name(e), ring: shown};
"""


def layout_faults(p):
    return p.js(LAYOUT)


def hit_faults(p, eid):
    from webdriver import ELEMENT
    return p.js(HITS, {ELEMENT: eid})


def table_faults(p, scroll_css="[data-testid=results-scroll]"):
    """The faults of the results table in `scroll_css` and the columns whose cells are cut."""
    from webdriver import ELEMENT
    eid = p.s.find_all(scroll_css)[0]
    r = p.js(TABLE, {ELEMENT: eid})
    return r["faults"], r["cut"]


def press(p, key):
    p.s.call("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": [
        {"type": "keyDown", "value": key}, {"type": "keyUp", "value": key}]}]})


def tab_faults(p, limit=250):
    """Tabs through the page from its start; returns the controls reached and those that showed
    no focus ring."""
    p.js("document.activeElement && document.activeElement.blur(); window.__tabbed = null;")
    reached, faults = [], []
    for _ in range(limit):
        press(p, TAB)
        f = p.js(FOCUSED)
        if f is None or (reached and f["n"] == 1):
            break
        if f["n"] <= len(reached):
            break
        reached.append(f["name"])
        if not f["ring"]:
            faults.append("no focus ring: " + f["name"])
    return reached, faults


def axe_violations(p):
    """axe-core's violations of the page as it is now, each as its rule and the elements."""
    if not p.js("return typeof window.axe === 'object'"):
        with open(AXE) as f:
            p.js(f.read())
    found = p.s.js_async(
        "const done = arguments[arguments.length - 1];"
        "axe.run(document, {runOnly: {type: 'tag', values: arguments[0]}, resultTypes: ['violations']})"
        ".then((r) => done(r.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`)),"
        " (e) => done(['axe failed: ' + e]))", AXE_TAGS)
    return found
