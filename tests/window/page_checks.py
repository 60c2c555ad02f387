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

LINE_TOPS = """
const lineTops = (el) => {
  const r = document.createRange();
  r.selectNodeContents(el);
  return new Set(Array.from(r.getClientRects()).filter((x) => x.width > 0).map((x) => Math.round(x.top))).size;
};
"""

LAYOUT = NAME + LINE_TOPS + """
const faults = [];
const doc = document.documentElement;
// The page scrolls in the document or in its main part.
const scrollers = [doc, document.querySelector('main')].filter(Boolean);
for (const s of scrollers)
  if (s.scrollWidth > s.clientWidth) faults.push(`the page scrolls sideways: ${s.scrollWidth} > ${s.clientWidth}`);
const items = Array.from(document.querySelectorAll('header nav li'));
const bar = document.querySelector('header');
// The links keep one line in a window of the usual widths; with large text, where they cannot,
// the whole bar still takes no more than two.
const navLines = new Set(items.map((li) => Math.round(li.getBoundingClientRect().top))).size;
if (navLines > 1 && innerWidth >= 1000) faults.push('the navigation wraps');
if (bar && items.length) {
  const link = items[0].getBoundingClientRect().height, pad = parseFloat(getComputedStyle(bar).paddingTop) * 2;
  const lines = Math.round((bar.getBoundingClientRect().height - pad) / link);
  if (lines > 2) faults.push(`the top bar takes ${lines} lines`);
}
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
// A select shows its chosen text whole: as wide as the same select holding only that option.
for (const s of document.querySelectorAll('select')) {
  if (!s.offsetWidth || s.selectedIndex < 0) continue;
  const probe = s.cloneNode(false);
  probe.appendChild(s.options[s.selectedIndex].cloneNode(true));
  probe.removeAttribute('id');
  probe.style.cssText = 'position:absolute;visibility:hidden;width:auto;min-width:0;max-width:none';
  s.parentNode.appendChild(probe);
  const need = probe.offsetWidth;
  probe.remove();
  if (need > s.offsetWidth) faults.push(`a select cuts its chosen text by ${need - s.offsetWidth} px: ${name(s)}`);
}
// Every text field drawn alike, and as wide as the field it stands in.
const look = (el) => { const c = getComputedStyle(el); return [c.borderTopStyle, c.borderTopWidth, c.borderTopColor, c.borderRadius, c.paddingLeft, c.fontSize, c.backgroundColor].join(' '); };
const entries = Array.from(document.querySelectorAll('input')).filter((i) => i.offsetWidth &&
  !['checkbox', 'radio', 'hidden', 'range', 'color', 'file'].includes(i.type) && !i.closest('.tags') &&
  i.getAttribute('aria-invalid') !== 'true');
const looks = new Map();
for (const i of entries) looks.set(look(i), [...(looks.get(look(i)) || []), i]);
if (looks.size > 1) {
  const usual = Array.from(looks.values()).sort((x, y) => y.length - x.length)[0];
  for (const group of looks.values())
    if (group !== usual) for (const i of group) faults.push(`a text field drawn unlike the others: ${name(i)}`);
}
for (const i of entries) {
  const field = i.parentElement.closest('.field');
  // Within a pixel: a zoomed page rounds the two widths apart.
  if (field && i.getBoundingClientRect().width < field.clientWidth - 1)
    faults.push(`a text field narrower than its field: ${name(i)}`);
}
// The top bar stays in place however far the page scrolls.
for (const s of bar ? scrollers : []) {
  if (s.scrollHeight <= s.clientHeight) continue;
  const y = s.scrollTop;
  s.scrollTop = s.scrollHeight;
  if (Math.round(bar.getBoundingClientRect().top) !== 0) faults.push('the top bar scrolls away with the page');
  s.scrollTop = y;
}
return faults;
"""

# User-given names in the page (arguments[0]): each on one line, and when cut, cut with an
# ellipsis with its whole text in a title; each reads as it does alone (isolated from the texts
# around it, whatever its direction), and a name quoted in a button stands between its « and ».
# Every button lies inside its card.
NAMES = NAME + LINE_TOPS + """
const names = arguments[0];
const faults = [];
const chars = (node, from, to) => Array.from({length: to - from}, (_, k) => {
  const r = document.createRange();
  r.setStart(node, from + k);
  r.setEnd(node, from + k + 1);
  return r.getBoundingClientRect();
});
// The left-to-right order in which the characters of a text are drawn.
const order = (rects) => rects.map((r, k) => [r.left, k]).sort((a, b) => a[0] - b[0]).map(([, k]) => k).join(',');
for (const n of names) {
  const alone = document.createElement('div');
  alone.dir = 'auto';
  alone.style.cssText = 'position:absolute;visibility:hidden;white-space:nowrap;left:0;top:0';
  alone.textContent = n;
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  const found = [];
  for (let t = walker.nextNode(); t; t = walker.nextNode()) {
    const at = t.data.indexOf(n);
    if (at >= 0) found.push([t, at]);
  }
  if (!found.length) faults.push(`the name is not shown: ${n.slice(0, 20)}`);
  for (const [t, at] of found) {
    // The box that holds the name's line: its own element, or the nearest one that is not inline.
    let el = t.parentElement;
    while (getComputedStyle(el).display === 'inline' && el.parentElement) el = el.parentElement;
    el.appendChild(alone);
    const want = order(chars(alone.firstChild, 0, n.length));
    alone.remove();
    if (order(chars(t, at, at + n.length)) !== want) faults.push(`drawn out of order (not isolated): ${name(el)}`);
    if (lineTops(el) > 1) faults.push(`on more than one line: ${name(el)}`);
    if (el.scrollWidth > el.clientWidth + 1) {
      if (getComputedStyle(el).textOverflow !== 'ellipsis') faults.push(`cut without an ellipsis: ${name(el)}`);
      if (!(el.closest('[title]')?.title || '').includes(n)) faults.push(`cut without its whole text in title: ${name(el)}`);
    }
    const button = el.closest('button');
    if (!button) continue;
    // The quotes around the name: the visible part of the name lies between them.
    const text = button.textContent;
    const open = text.indexOf('«'), close = text.lastIndexOf('»');
    if (open < 0 || close < 0) continue;
    const box = (el === button ? button : el).getBoundingClientRect();
    const seen = chars(t, at, at + n.length).filter((r) => r.width > 0 && r.right <= box.right + 1 && r.left >= box.left - 1);
    const quote = (ch) => {
      const w = document.createTreeWalker(button, NodeFilter.SHOW_TEXT);
      for (let q = w.nextNode(); q; q = w.nextNode()) {
        const i = ch === '«' ? q.data.indexOf(ch) : q.data.lastIndexOf(ch);
        if (i >= 0) return chars(q, i, i + 1)[0];
      }
      return null;
    };
    const l = quote('«'), r = quote('»');
    if (seen.some((c) => c.left < l.right - 1) || seen.some((c) => c.right > r.left + 1))
      faults.push(`the name is not between its quotes: ${name(button)}`);
  }
}
for (const b of document.querySelectorAll('.card button')) {
  const c = b.closest('.card').getBoundingClientRect(), r = b.getBoundingClientRect();
  if (r.left < c.left || r.right > c.right || r.top < c.top || r.bottom > c.bottom) faults.push(`out of its card: ${name(b)}`);
}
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

# Every control of the page's content, scrolled to as the Tab key scrolls to it, lies whole in
# view: below the top bar, inside the window and every box that clips it, not covered (a sticky
# header above a table's rows included).
REACH = NAME + """
const faults = [];
const bar = document.querySelector('header');
const barBottom = bar ? bar.getBoundingClientRect().bottom : 0;
const controls = Array.from(document.querySelectorAll(
  'main button, main a[href], main input, main select, main textarea, main [tabindex="0"]'))
  .filter((el) => el.getClientRects().length && getComputedStyle(el).visibility !== 'hidden');
for (const c of controls) {
  // A hidden radio is drawn, and reached, by its label.
  const el = getComputedStyle(c).opacity === '0' && c.closest('label') ? c.closest('label') : c;
  el.scrollIntoView({block: 'nearest', inline: 'nearest'});
  const r = el.getBoundingClientRect();
  let view = {top: barBottom, bottom: innerHeight, left: 0, right: innerWidth};
  for (let a = el.parentElement; a; a = a.parentElement) {
    if (getComputedStyle(a).overflow === 'visible') continue;
    const b = a.getBoundingClientRect();
    view = {top: Math.max(view.top, b.top + a.clientTop), bottom: Math.min(view.bottom, b.top + a.clientTop + a.clientHeight),
            left: Math.max(view.left, b.left + a.clientLeft), right: Math.min(view.right, b.left + a.clientLeft + a.clientWidth)};
  }
  const out = [r.top < view.top - 1 && 'top', r.bottom > view.bottom + 1 && 'bottom', r.left < view.left - 1 && 'left',
               r.right > view.right + 1 && 'right'].filter(Boolean);
  if (out.length) { faults.push(`cut at its ${out.join(' and ')} in view: ${name(c)}`); continue; }
  const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
  if (!hit || !(el.contains(hit) || hit.contains(el))) faults.push(`covered by ${hit ? name(hit) : 'nothing'}: ${name(c)}`);
}
return faults;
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
// Below the top bar, where the content scrolls, and inside the window.
const bar = document.querySelector('header');
const r = (hidden && e.closest('label') ? e.closest('label') : e).getBoundingClientRect();
const under = !!bar && !bar.contains(e) && r.top < bar.getBoundingClientRect().bottom - 1;
return {n: window.__tabbed.get(e), name: name(e), ring: shown, hidden: under || r.bottom > innerHeight + 1};
"""


def layout_faults(p):
    return p.js(LAYOUT)


def reach_faults(p):
    return p.js(REACH)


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
        if f["hidden"]:
            faults.append("focused out of view (under the top bar or below the window): " + f["name"])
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


def name_faults(p, names):
    return p.js(NAMES, names)
