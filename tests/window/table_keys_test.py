"""The keys of a long table in the real window, with a table of a few hundred rows of which only
those in view are drawn: Page Down/Up, Home/End and the arrows move the focus with the view onto a
row in view until the table's end and back, a Tab goes on from there, a click in a cell lets the
keys move through that table, and a new sort order starts at its first row. The catalogue's
results, a saved Discogs search and a saved Bandcamp search, each with real key presses.

It runs in a HOME and a Secret Service of its own, as keyboard_test.py does, whose helpers it
uses; the test catalogue comes from tests/with-services.sh. Screenshots go to --out."""
import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
import e2e_test as e2e  # noqa: E402
import keyboard_test as kb  # noqa: E402
import xtools  # noqa: E402
from webdriver import ELEMENT, Driver  # noqa: E402

ROW_HEIGHT = 56

PAGE_UP, ARROW_UP, CONTROL = "\ue00e", "\ue013", "\ue009"
NAMES = {PAGE_UP: "Page Up", ARROW_UP: "Arrow Up", CONTROL: "Ctrl", kb.PAGE_DOWN: "Page Down", kb.END: "End",
         kb.HOME: "Home"}
RESULTS = "[data-testid=results-scroll]"
SAVED = "[data-testid=saved-detail] .results-scroll"

# Where the focus is in the table `arguments[0]`: the row (from 1) and whether it lies whole in
# view below the header, the scroll offset and its end, and how many rows there are.
STATE = """
const s = document.querySelector(arguments[0]);
const e = document.activeElement;
const tr = e && s.contains(e) ? e.closest('tbody tr') : null;
const head = s.querySelector('thead').getBoundingClientRect();
const box = s.getBoundingClientRect();
let inView = false;
if (tr) {
  const r = tr.getBoundingClientRect();
  inView = r.top >= head.bottom - 1 && r.bottom <= box.top + s.clientTop + s.clientHeight + 1;
}
return {row: tr ? Number(tr.getAttribute('aria-rowindex')) - 1 : null, inView, top: Math.round(s.scrollTop),
        end: s.scrollHeight - s.clientHeight, count: Number(s.querySelector('table').getAttribute('aria-rowcount')) - 1,
        focus: e === document.body ? '<body>' : e.tagName.toLowerCase()};
"""


def state(p, css):
    return p.js(STATE, css)


def chord(p, *keys):
    p.s.call("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions":
                                                [{"type": "keyDown", "value": k} for k in keys] +
                                                [{"type": "keyUp", "value": k} for k in reversed(keys)]}]})


def step(p, css, faults, what, keys, ok):
    """Presses `keys` and waits for `ok(before, after)`; a fault names the key and what was seen.
    True when it held."""
    before = state(p, css)
    chord(p, *keys)
    seen = [before]

    def settled():
        seen[0] = state(p, css)
        return ok(before, seen[0])
    try:
        p.wait(what, settled, limit=3)
        return True
    except AssertionError:
        faults.append(f"{what}: from {before} to {seen[0]}")
        return False


def in_view(s):
    return s["row"] is not None and s["inView"]


def walk(p, css, faults, what):
    """From a focused row: Page Down to the table's end, each press moving the view and the focus
    onto a row in view; then Home, End, Page Up, the arrows and a Tab from there."""
    count = state(p, css)["count"]
    assert count > 100, f"{what}: {count} rows, too few to page through"
    for n in range(count):
        if state(p, css)["row"] == count:
            break
        if not step(p, css, faults, f"{what}: Page Down {n + 1}", [kb.PAGE_DOWN],
                    lambda b, a: in_view(a) and a["row"] > b["row"] and (a["top"] > b["top"] or b["top"] >= b["end"] - 1)):
            return
    step(p, css, faults, f"{what}: Home", [kb.HOME], lambda b, a: in_view(a) and a["row"] == 1 and a["top"] == 0)
    step(p, css, faults, f"{what}: End", [kb.END], lambda b, a: in_view(a) and a["row"] == count and a["top"] >= a["end"] - 1)
    for n in range(2):
        step(p, css, faults, f"{what}: Page Up {n + 1}", [PAGE_UP],
             lambda b, a: in_view(a) and a["row"] < b["row"] and a["top"] < b["top"])
    step(p, css, faults, f"{what}: Arrow Up", [ARROW_UP], lambda b, a: in_view(a) and a["row"] == b["row"] - 1)
    step(p, css, faults, f"{what}: Arrow Down", [kb.ARROW_DOWN], lambda b, a: in_view(a) and a["row"] == b["row"] + 1)
    step(p, css, faults, f"{what}: Ctrl+Home", [CONTROL, kb.HOME], lambda b, a: in_view(a) and a["row"] == 1)
    step(p, css, faults, f"{what}: Page Down after Ctrl+Home", [kb.PAGE_DOWN], lambda b, a: in_view(a) and a["row"] > 1)
    # The next control in that row or the next row's first: never back at the top nor on <body>.
    step(p, css, faults, f"{what}: Tab after the keys", [kb.TAB],
         lambda b, a: a["row"] in (b["row"], b["row"] + 1) and a["inView"])


def click_cell(p, css, faults, what, column, keys, expected_row):
    """A click on the text of a cell in view, then `keys`: the focus lands in that table, on the
    row expected."""
    # The second row in view, clear of the sticky header.
    aria = state(p, css)["top"] // ROW_HEIGHT + 3
    cell = p.wait(f"{what}: row {aria - 1}'s cell", lambda: p.js(
        "return document.querySelector(arguments[0]).querySelector("
        "`tbody tr[aria-rowindex='${arguments[1]}'] > td:nth-child(${arguments[2]}) span`)", css, aria, column))
    p.s.click(cell[ELEMENT])
    step(p, css, faults, f"{what}: a click on a cell, then {'+'.join(NAMES[k] for k in keys)}", keys,
         lambda b, a: in_view(a) and a["row"] == expected_row(a))


def results(p, faults):
    """The catalogue's 251 releases of the year 1800, paged through from the first title link;
    sorted from deep down, the new order starts at the top."""
    p.nav("Buscar", "/search/")
    e2e.start_search(p, "catalog", ("1800", "1800"))
    end = e2e.search_end(p, "catalogue search")
    assert "251 encontrados" in end, end
    kb.focus(p, f"//div[@data-testid='results-scroll']//tbody/tr[@aria-rowindex='2']/td[3]/a")
    walk(p, RESULTS, faults, "results")
    p.shot("t01-results-keys", checked=False)
    click_cell(p, RESULTS, faults, "results", 4, [kb.END], lambda a: a["count"])
    # Deep down, as the scroll bar leaves it.
    p.js("document.querySelector(arguments[0]).scrollTop = 200 * arguments[1]", RESULTS, ROW_HEIGHT)
    kb.focus(p, "//div[@data-testid='results-scroll']//th//button[normalize-space()='Año']")
    assert state(p, RESULTS)["top"] > 100 * ROW_HEIGHT, state(p, RESULTS)
    kb.key(p, kb.ENTER)
    try:
        p.wait("the sort by Año", lambda: p.js("return document.querySelector('th[aria-sort]') !== null"), limit=5)
        p.expect("the sorted table at its first row", lambda: p.js(
            "return document.querySelector(arguments[0]).scrollTop", RESULTS), 0, limit=5)
    except AssertionError as err:
        faults.append(f"sort from deep: {err}")
    p.shot("t02-results-sorted", checked=False)


def saved(p, faults, cache, user_id):
    """A saved Discogs search and a saved Bandcamp search of a few hundred releases each: a click
    in a cell, then the keys move through that table."""
    sid = xtools.add_saved_discogs_searches(cache, user_id, [250])[0]
    xtools.add_saved_bandcamp_searches(cache, user_id, [240], pending_share=0)
    p.nav("Guardadas", "/favorites/")
    for source, row, column, what in [("discogs", sid, 4, "saved Discogs detail"),
                                      ("bandcamp", "saved-bandcamp-0", 3, "saved Bandcamp detail")]:
        p.click(f"//label[input[@value='{source}']]")
        p.click(f"//tr[@data-key='{row}']//button[normalize-space()='Ver']")
        p.wait(f"the {what}", lambda: p.s.find_all(SAVED + " tbody tr"))
        p.js("document.querySelector('[data-testid=saved-detail]').scrollIntoView({block: 'start'})")
        click_cell(p, SAVED, faults, what, column, [kb.END], lambda a: a["count"])
        click_cell(p, SAVED, faults, what, column, [CONTROL, kb.HOME], lambda a: 1)
        click_cell(p, SAVED, faults, what, column, [kb.PAGE_DOWN], lambda a: a["row"] if a["top"] > 0 else -1)
        kb.key(p, kb.HOME)
        walk(p, SAVED, faults, what)
        p.shot(f"t03-{source}-saved-keys", checked=False)
        p.click("//section[@data-testid='saved-detail']//button[normalize-space()='Cerrar']")


def inner(a):
    e2e.fresh_out(a)
    work = os.environ["TOVENAL_E2E_WORK"]
    cache = os.path.join(os.environ["HOME"], ".local", "share", "com.tovenal.desktop", "search_cache.db")
    pg_dsn = os.environ.get("TOVENAL_TEST_PG_DSN")
    if not pg_dsn:
        print("no test catalogue (run under tests/with-services.sh); skipping")
        sys.exit(xtools.SKIP)
    try:
        with Driver(os.path.join(work, "webdriver.log")) as driver:
            p = e2e.start_program(driver, a)
            pid = e2e.find_program(driver)
            e2e.resize(p, pid, *e2e.MIN_SIZE)
            user_id = e2e.choose_new_profile(p)
            e2e.save_secrets(p, pg_dsn + " password=" + e2e.DSN_PASSWORD)
            faults = []
            results(p, faults)
            saved(p, faults, cache, user_id)
            assert not faults, "\n".join(faults)
            e2e.stop_program(p, lambda: not e2e.alive(pid))
    except BaseException:
        e2e.failure_shot()
        raise
    print(f"table keys test passed; screenshots in {a.out}")


def main():
    e2e.run(inner, __file__)


if __name__ == "__main__":
    main()
