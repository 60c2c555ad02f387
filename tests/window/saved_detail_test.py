"""A large saved Discogs search opened, scrolled, sorted, left open while another search is
starred, and closed, again and again in one window, going to another page between rounds as a
person does: the web process's memory stays where the same rounds without sorting keep it."""
import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))
import xtools  # noqa: E402
from webdriver import Driver  # noqa: E402

LARGE = 20000
ROUNDS = 8

ROWS = "document.querySelectorAll('[data-testid=saved-row]')"
DETAIL = "//*[@data-testid='saved-detail']"


def saved_window(driver, tovenal, data, sizes, profile):
    """A window under a new profile whose saved Discogs searches are `sizes` long; returns the
    session, the program's pid and the searches' ids in the list's order."""
    s, pid = xtools.profile_page(driver, tovenal, profile)
    user = s.js("return localStorage.getItem('tovenal.activeProfile')")
    ids = xtools.add_saved_discogs_searches(os.path.join(data, "com.tovenal.desktop", "search_cache.db"), user, sizes)
    return s, pid, ids


def scroll_detail(s):
    s.js("const e = document.querySelector('[data-testid=saved-detail] [data-testid=results-scroll]');"
         " e.scrollTop = e.scrollHeight / 2; e.dispatchEvent(new Event('scroll'));")


def round_steps(listed, sid, size, sort, star=None):
    """One round as (what, act(session), condition in the page): the saved page, "Ver" on `sid` of
    `size` rows, a scroll, a sort by year when `sort`, the star of `star` when given, the close and
    another page. `listed` is how many saved searches the page lists."""
    click = lambda xpath: lambda s: xtools.click(s, xpath)  # noqa: E731
    steps = [
        ("the saved page", click("//nav//a[normalize-space()='Guardadas']"),
         f"return location.pathname === '/favorites/' && {ROWS}.length === {listed}"),
        ("the detail", click(f"//tr[@data-key='{sid}']//button[normalize-space()='Ver']"),
         "const t = document.querySelector('[data-testid=saved-detail] table');"
         f" return !!t && t.getAttribute('aria-rowcount') === '{size + 1}'"),
        ("the scroll", scroll_detail,
         "const r = document.querySelector('[data-testid=saved-detail] tbody tr');"
         " return !!r && Number(r.getAttribute('aria-rowindex')) > 100"),
    ]
    if sort:
        steps.append(("the sort", click(f"{DETAIL}//th//button[contains(normalize-space(), 'Año')]"),
                      "const h = Array.from(document.querySelectorAll('[data-testid=saved-detail] th'))"
                      ".find((t) => t.textContent.includes('Año')); return !!h && h.hasAttribute('aria-sort')"))
    if star:
        button = f"document.querySelector('[data-key=\"{star}\"] .star')"

        def press(s):
            s.js(f"window.__starWas = {button}.getAttribute('aria-pressed')")
            xtools.click(s, f"//tr[@data-key='{star}']//button[contains(@class, 'star')]")
        steps.append(("the star", press, f"const b = {button}; return !!b && b.getAttribute('aria-pressed') !== window.__starWas"))
    steps += [
        ("the close", click(f"{DETAIL}//button[normalize-space()='Cerrar']"),
         "return !document.querySelector('[data-testid=saved-detail]')"),
        ("another page", click("//nav//a[normalize-space()='Buscar']"),
         "return location.pathname === '/search/' && !!document.getElementById('source-catalog')"),
    ]
    return steps


def run_round(s, steps):
    for what, act, condition in steps:
        try:
            act(s)
            xtools.wait_for(what, lambda: s.js(condition), limit=120)
        except OSError as e:  # the WebDriver call timed out: the page answers no more
            raise AssertionError(f"the page stopped answering at {what}: {e}") from None


def main():
    a = xtools.window_test_args(("tovenal",))
    if not shutil.which("WebKitWebDriver"):
        print("WebKitWebDriver is missing (scripts/setup-debian.sh installs it); skipping")
        sys.exit(xtools.SKIP)
    work = tempfile.mkdtemp(prefix="tovenal-saved-detail-")
    try:
        data = os.path.join(work, "data")
        env = dict(os.environ, XDG_DATA_HOME=data)
        with xtools.WindowManager(), Driver(os.path.join(work, "webdriver.log"), env=env) as driver:
            s, pid, ids = saved_window(driver, a.tovenal, data, [LARGE, 2, 2], "Ana")
            rss = {}
            for sort in (False, True):
                rss[sort] = []
                for i in range(ROUNDS):
                    run_round(s, round_steps(len(ids), ids[-1], LARGE, sort, star=ids[0]))
                    time.sleep(1)
                    rss[sort].append(round(xtools.web_process_rss_mib(pid)))
                    print(f"{'sorted' if sort else 'without sorting'}, round {i + 1}: web process {rss[sort][-1]} MiB",
                          file=sys.stderr)
            s.end()
        plain, sorted_ = rss[False], rss[True]
        # The engine gives memory back when it likes: a quarter more, and at least 150 MiB, is the
        # same memory; the table as it was took twice as much.
        bound = max(plain) + max(150, max(plain) // 4)
        print(f"web process after each round, MiB: without sorting {plain}, sorted {sorted_} (bound {bound})")
        assert max(sorted_) <= bound, f"sorting grows the web process: {sorted_} against {plain} without"
        print("saved detail test passed")
    except BaseException:
        xtools.dump_tail(os.path.join(work, "webdriver.log"), 6000)
        raise
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
