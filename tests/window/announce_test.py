"""What the page's status regions say, in the real window: a search that makes no progress leaves
its status region as it is while the time spent goes on beside it (a screen reader repeats every
change of a polite region), and the region's figures stay apart from each other.

It runs in a HOME and a Secret Service of its own, as e2e_test.py does, whose helpers it uses;
the fake Discogs API holds one release back so that the search stands still. Screenshots go to
--out."""
import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
import e2e_test as e2e  # noqa: E402
import xtools  # noqa: E402
from webdriver import Driver  # noqa: E402

# Every status region of the page, with the text it holds now.
REGIONS = """
return Array.from(document.querySelectorAll('[role=status], [aria-live]'),
                  e => (e.getAttribute('data-testid') || e.className || e.tagName) + ': ' + e.textContent);
"""


def save_token(p):
    p.nav("Ajustes", "/settings/")
    p.fill("#token-input", e2e.TOKEN)
    p.click("//section[@aria-labelledby='token-h']//button[normalize-space()='Guardar']")
    p.wait("the masked token", lambda: (p.text_of("[data-testid=token-status]") or "").startswith("Guardado:"))
    p.nav("Buscar", "/search/")


def standing_search(p, fake_log, control, hold):
    """Samples the status regions for a few seconds of a search held on its third release."""
    e2e.fake_rules(control, [{"path": "/releases/3", "hold_file": hold}])
    e2e.set_source(p, "discogs")
    e2e.start_search(p)
    p.wait("the held request", lambda: "/releases/3" in [r["path"] for r in xtools.read_log(fake_log)])
    p.wait("the first rows", lambda: e2e.row_count(p) == 2)
    clock = lambda: p.text_of("[data-testid=progress] .progress-clock")  # noqa: E731
    first_clock = p.wait("the time spent", clock)
    samples = []
    for _ in range(8):
        samples.append(p.js(REGIONS))
        time.sleep(0.5)
    p.shot("a01-search-standing")
    faults = []
    if clock() == first_clock:
        faults.append(f"the time spent did not move: {first_clock!r}")
    changed = [s for s in samples if s != samples[0]]
    if changed:
        faults.append(f"a status region changed while the search stood still: {samples[0]} then {changed[0]}")
    status = p.text_of("[data-testid=progress] [role=status]") or ""
    # The percentage stands apart from the count before it, and no word runs into a figure.
    if re.search(r"(?<!· )(?<!^)\b\d+ %", status):
        faults.append(f"figures run together: {status!r}")
    if re.search(r"[a-zñ]\d|\d[a-zñ]", status):
        faults.append(f"a word runs into a figure: {status!r}")
    p.click("//button[normalize-space()='Cancelar búsqueda']")
    e2e.let_go(hold)
    e2e.search_end(p, "cancelled search")
    os.remove(control)
    return faults, samples[0]


def inner(a):
    e2e.fresh_out(a)
    work = os.environ["TOVENAL_E2E_WORK"]
    fake_dir = os.path.join(work, "fake")
    os.makedirs(fake_dir)
    fake, control, fake_log = e2e.start_fake_discogs(a.fake, fake_dir, {"pages": [[1, 2, 3, 4, 5, 6, 7]]}, 300)
    try:
        port = int(fake.stdout.readline())
        env = dict(os.environ, TOVENAL_DISCOGS_API_URL=f"http://127.0.0.1:{port}",
                   TOVENAL_TEST_PAUSE_LOG=os.path.join(work, "pauses"))
        with Driver(os.path.join(work, "webdriver.log"), env=env) as driver:
            p = e2e.start_program(driver, a)
            pid = e2e.find_program(driver)
            e2e.choose_new_profile(p)
            save_token(p)
            faults, regions = standing_search(p, fake_log, control, os.path.join(fake_dir, "go"))
            e2e.stop_program(p, lambda: not e2e.alive(pid))
        assert not faults, "\n".join(faults)
        print("status regions while the search stood still:", regions)
    except Exception:
        e2e.failure_shot()
        raise
    finally:
        fake.kill()
        fake.wait()


def main():
    e2e.run(inner, __file__)


if __name__ == "__main__":
    main()
