"""End to end in the real window: the program (started with --automation) shows its embedded
interface, WebKitWebDriver drives the page, and the effects are checked where the host leaves
them: the secret store, the fake Discogs API's request log, the Downloads folder and the
search cache file.
At the window's minimum size, every screenshot's page is also measured (nothing wraps, is cut or
scrolls sideways that should not) and checked by axe-core; the faults of the whole run are
reported together at its end.

The test runs in a HOME and a Secret Service of its own (a nested session bus with its own
gnome-keyring), so tests running beside it cannot touch its token, connection string or files.
It starts the program twice: the first run creates the profile, stores the secrets and runs
the searches; before the second, a saved search of that profile is written into the cache
file, and the second run chooses the profile, stars the search and deletes it.

A screenshot of every page goes to --out."""
import argparse
import csv
import json
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(__file__))
import page_checks  # noqa: E402
import xtools  # noqa: E402
from webdriver import ELEMENT, Driver, WebDriverError  # noqa: E402

ORIGIN = "tovenal://localhost"
TOKEN = "e2e-token-abcdef123456"
DSN_PASSWORD = "e2e-secret-pw"
PROFILE = "Perfil E2E de una coleccionista paciente"  # 40 characters, as long names go
SESSION = "sesion-e2e-0123456789-WXYZ"
SAVED_ID = "search-e2e-saved-1"


def args():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tovenal", required=True)
    ap.add_argument("--fake", required=True, help="tests/fakes/fake_discogs.py")
    ap.add_argument("--out", required=True, help="folder for the screenshots")
    ap.add_argument("--inner", action="store_true", help="already inside the test's own session")
    return ap.parse_args()


def isolate(a, script=__file__):
    """Runs `script` (this one unless told) again, with the same arguments and --inner, in a HOME
    and a session bus with a Secret Service of its own."""
    for tool in ("WebKitWebDriver", "dbus-run-session", "gnome-keyring-daemon", "secret-tool"):
        if not shutil.which(tool):
            print(f"{tool} is missing (scripts/setup-debian.sh installs it); skipping")
            sys.exit(xtools.SKIP)
    work = tempfile.mkdtemp(prefix="tovenal-e2e-")
    try:
        home = os.path.join(work, "home")
        os.makedirs(os.path.join(home, "Downloads"))
        os.makedirs(os.path.join(home, ".local", "share"))
        env = {k: v for k, v in os.environ.items()
               if k not in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR",
                            "DBUS_SESSION_BUS_ADDRESS", "GNOME_KEYRING_CONTROL")}
        env["HOME"] = home
        env["TOVENAL_E2E_WORK"] = work
        inner = [sys.executable, os.path.abspath(script), "--tovenal", a.tovenal, "--fake", a.fake,
                 "--out", a.out, "--inner"]
        script = ('eval "$(printf e2e | gnome-keyring-daemon --unlock --components=secrets)" >/dev/null; '
                  'export GNOME_KEYRING_CONTROL; exec "$@"')
        rc = subprocess.run(["dbus-run-session", "--", "bash", "-c", script, "_", *inner], env=env).returncode
    finally:
        shutil.rmtree(work, ignore_errors=True)
    sys.exit(rc)


class Page:
    """One WebDriver session on the program's window, with waits on the page's state."""

    def __init__(self, session, out):
        self.s = session
        self.out = out

    # -- reading the page --

    def js(self, script, *a):
        return self.s.js(script, *a)

    def alerts(self):
        return self.js("return Array.from(document.querySelectorAll('.alert-error'), e => e.textContent)")

    def wait(self, what, probe, limit=60.0):
        """Waits for `probe()`; an error shown by the page ends the wait at once with its text."""
        def step():
            try:
                value = probe()
                if not value:
                    shown = self.alerts()
                    # Asked again: the awaited state may have come with the error in between.
                    if shown and not probe():
                        raise AssertionError(f"the page shows an error while waiting for {what}: {shown}")
            except WebDriverError:
                return None  # the page is changing under the probe
            return value
        return xtools.wait_for(what, step, limit=limit)

    def expect(self, what, probe, expected, limit=30.0):
        """Waits until `probe()` equals `expected`; fails with the last value seen."""
        seen = []

        def same():
            seen[:] = [probe()]
            return seen[0] == expected
        try:
            self.wait(what, same, limit=limit)
        except AssertionError as e:
            raise AssertionError(f"{e}: expected {expected!r}, saw {seen[0] if seen else None!r}") from None

    def text_of(self, css):
        return self.js("const e = document.querySelector(arguments[0]); return e ? e.textContent : null", css)

    def body_text(self):
        return self.js("return document.body.innerText")

    def path(self):
        return self.js("return location.pathname")

    # -- acting on it --

    def one(self, xpath, what=None):
        return self.wait(what or xpath, lambda: (self.s.find_xpath(xpath) or [None])[0])

    def click(self, xpath, what=None):
        eid = self.one(xpath, what)
        # Centred first: at the edge of a scrolled pane a sticky bar may lie over the element.
        self.js("arguments[0].scrollIntoView({block: 'center', inline: 'nearest'})", {ELEMENT: eid})
        self.s.click(eid)

    def fill(self, css, text):
        eid = self.wait(css, lambda: (self.s.find_all(css) or [None])[0])
        # The driver scrolls the page to a field, not the filter pane that holds it.
        self.js("arguments[0].scrollIntoView({block: 'center', inline: 'nearest'})", {ELEMENT: eid})
        self.s.clear(eid)
        self.s.type(eid, text)

    def nav(self, label, path):
        """Follows a link of the navigation bar: the page stays loaded, as a person's click does."""
        self.click(f"//header//nav//a[normalize-space()='{label}']")
        self.wait(f"the page {path}", lambda: self.path() == path)

    def load(self, path):
        self.s.go(ORIGIN + path)
        self.wait(f"the page {path}", lambda: self.js("return document.readyState") == "complete" and
                  self.path() == path and self.text_of("h1"))

    def shot(self, name, checked=True):
        self.s.screenshot(os.path.join(self.out, name + ".png"))
        if checked:
            found = page_checks.layout_faults(self) + page_checks.axe_violations(self)
            FAULTS.extend(f"{name} ({self.path()}): {f}" for f in found)


CURRENT = []  # the page being driven, for a screenshot when the test fails
FAULTS = []  # what the checks of the pages found, reported at the end
MIN_SIZE = (1200, 760)


def start_program(driver, a):
    session = driver.session(a.tovenal, ["--automation"])
    page = Page(session, a.out)
    CURRENT[:] = [page]
    # The start page sends a person on to the search or the login; only after that move has
    # ended can the test navigate without its load being cut short.
    page.wait("the interface's first page", lambda: page.js(
        "return typeof window.__TOVENAL__ === 'object' && document.readyState === 'complete' &&"
        " ['/search/', '/login/'].includes(location.pathname) && !!document.querySelector('h1')"))
    return page


def stop_program(page, program_gone):
    # Closing the window ends the program the way a person closing it does.
    page.s.close_window()
    xtools.wait_for("the program to end", program_gone)
    page.s.end()


# ---------------------------------------------------------------------------------------------

def choose_new_profile(p):
    p.load("/login/")
    p.shot("01-login")
    p.fill("#profile-name", PROFILE)
    p.click("//button[normalize-space()='Crear y usar']")
    p.wait("the search page after creating the profile", lambda: p.path() == "/search/")
    profiles = json.loads(p.js("return localStorage.getItem('tovenal.profiles')"))
    active = p.js("return localStorage.getItem('tovenal.activeProfile')")
    assert [x["name"] for x in profiles] == [PROFILE], profiles
    assert active == profiles[0]["id"], (active, profiles)
    p.wait("the profile in the top bar", lambda: f"Perfil: {PROFILE}" in (p.text_of(".profile-box") or ""))
    return active


def resize(p, pid, width, height):
    """Gives the window that inner size, as a person dragging its edge does."""
    wid = xtools.wait_for("the window", lambda: xtools.find_window(pid))
    subprocess.run(["xdotool", "windowsize", wid, str(width), str(height)], check=True)
    p.expect(f"the page at {width}x{height}", lambda: p.js("return [innerWidth, innerHeight]"), [width, height])


SORT_OPTIONS = ["", "year", "added"]
SOURCES = ["catalog", "discogs", "hybrid", "remote"]
FORM_BUTTONS = ["Buscar", "Restablecer filtros"]


def form_button(p, label):
    return p.one(f"//form//div[contains(@class,'form-actions')]//button[normalize-space()='{label}']")


def choose_sort(p, sort):
    p.js("document.getElementById('f-sort_by').scrollIntoView({block: 'center'})")
    p.s.click(p.one(f"//select[@id='f-sort_by']/option[@value='{sort}']"))
    p.wait(f"the sort order {sort!r}", lambda: p.js("return document.getElementById('f-sort_by').value") == sort)


def filter_pane(p):
    """For every source and sort order the pane stays its width and both buttons take clicks on
    their whole area."""
    faults = []
    for source in SOURCES:
        set_source(p, source)
        for sort in SORT_OPTIONS:
            choose_sort(p, sort)
            faults += [f"{source}, {sort!r}: {f}" for f in page_checks.layout_faults(p)]
            for label in FORM_BUTTONS:
                faults += [f"{source}, {sort!r}: {f}" for f in page_checks.hit_faults(p, form_button(p, label))]
    assert not faults, "\n".join(faults)
    choose_sort(p, "")
    set_source(p, "catalog")


def refused_submit(p):
    """A wrong value far down the form: the refused submit shows it, focused, and says beside the
    button how many fields are wrong."""
    p.js("document.querySelector('.filter-fields').scrollTop = 0")
    before = p.js("return document.getElementById('f-tope_resultados').value")
    p.fill("#f-tope_resultados", "mil")
    p.js("document.querySelector('.filter-fields').scrollTop = 0")
    p.s.click(form_button(p, "Buscar"))
    p.expect("the wrong field focused", lambda: p.js("return document.activeElement.id"), "f-tope_resultados")
    seen = p.js("""
      const pane = document.querySelector('.search-filters').getBoundingClientRect();
      const inside = (e) => { const r = e.getBoundingClientRect(); return r.top >= pane.top && r.bottom <= pane.bottom; };
      const button = Array.from(document.querySelectorAll('.form-actions button')).find((b) => b.textContent === 'Buscar');
      const summary = document.querySelector('[data-testid=filter-errors]');
      return [inside(document.activeElement), !!summary && inside(summary), summary && summary.textContent,
              !!summary && Math.abs(summary.getBoundingClientRect().top - button.getBoundingClientRect().bottom) < 80];""")
    assert seen == [True, True, "Revisa los filtros: hay un campo con un valor no válido.", True], seen
    p.shot("02c-search-refused")
    p.fill("#f-tope_resultados", before)


def tab_rings(p, what):
    reached, faults = page_checks.tab_faults(p)
    assert len(reached) > 5, (what, reached)
    assert not faults, f"{what}: " + "\n".join(faults)
    return reached


def save_secrets(p, dsn):
    p.nav("Ajustes", "/settings/")
    p.wait("the empty token", lambda: p.text_of("[data-testid=token-status]") == "No hay token guardado para este perfil.")
    p.wait("the empty connection string",
           lambda: p.text_of("[data-testid=dsn-status]") == "No hay cadena de conexión guardada.")
    p.fill("#token-input", TOKEN)
    p.click("//section[@aria-labelledby='token-h']//button[normalize-space()='Guardar']")
    p.wait("the masked token", lambda: (p.text_of("[data-testid=token-status]") or "").startswith("Guardado:"))
    status = p.text_of("[data-testid=token-status]")
    assert TOKEN[-4:] in status and TOKEN not in status, status
    p.fill("#dsn-input", dsn)
    p.click("//section[@aria-labelledby='dsn-h']//button[normalize-space()='Guardar']")
    p.wait("the masked connection string", lambda: (p.text_of("[data-testid=dsn-status]") or "").startswith("Guardado:"))
    p.wait("the device id", lambda: len(p.text_of("[data-testid=device-id]") or "") == 36)
    # Neither secret shows in full anywhere in the page, nor stays in its field.
    page = p.body_text() + json.dumps(p.js("return Array.from(document.querySelectorAll('input'), i => i.value)"))
    assert TOKEN not in page and DSN_PASSWORD not in page and dsn not in page, page
    p.shot("03-settings")


def update_check(p, update_log):
    """Settings' update section asks the loopback update server and shows its offer; nothing
    is installed."""
    p.click("//section[@aria-labelledby='updates-h']//button[normalize-space()='Buscar actualizaciones']")
    p.expect("the update offer", lambda: p.text_of("[data-testid=update-message]"),
             "Hay una nueva version disponible: 0.2.0. Puedes instalarla cuando quieras.")
    assert p.text_of("[data-testid=update-version]") == "0.2.0"
    assert p.text_of("[data-testid=update-notes]") == "Notas de la 0.2.0"
    assert p.js("return document.querySelector('[data-testid=update-required]')") is None
    p.one("//section[@aria-labelledby='updates-h']//button[normalize-space()='Instalar actualización']")
    p.shot("03b-settings-updates")
    paths = [e["path"] for e in xtools.read_log(update_log)]
    # One read of the manifest serves the check and the updater; no installer was fetched.
    assert paths == ["/updates/latest.json"], paths


def stored_secret(account):
    """The secret the program keeps in the Secret Service under `account`, or None."""
    r = subprocess.run(["secret-tool", "lookup", "service", "discogs-tovenal", "account", account],
                       capture_output=True, text=True)
    return r.stdout if r.returncode == 0 else None


def set_source(p, source):
    p.click(f"//label[@for='source-{source}']")
    p.wait(f"the source {source}", lambda: p.js("return document.getElementById(arguments[0]).checked",
                                                  f"source-{source}"))


def row_titles(p):
    """The titles of the rows the table shows, in order."""
    return p.js("return Array.from(document.querySelectorAll('.results-table tbody tr'),"
                " r => r.querySelectorAll('td')[2].textContent)")


def row_count(p):
    text = p.text_of("[data-testid=row-count]") or ""
    return int(text.split()[0].replace(".", "")) if text and text[0].isdigit() else -1


def end_text(p):
    return p.text_of("[data-testid=end]")


def start_search(p, source=None, years=None):
    """Submits the search form with the source and the years given, the other filters as they are."""
    if source:
        set_source(p, source)
    if years:
        p.fill("#f-year_start", years[0])
        p.fill("#f-year_end", years[1])
    p.click("//form//button[@type='submit' and normalize-space()='Buscar']")


def search_end(p, what, limit=60.0):
    """Waits for the end of the search under way; returns what the page says of it."""
    p.wait(f"the end of the {what}", lambda: end_text(p), limit=limit)
    return end_text(p)


def reset_filters(p):
    # The next search starts from the whole range again.
    p.click("//button[normalize-space()='Restablecer filtros']")
    p.wait("the filters reset", lambda: p.js("return document.getElementById('f-year_start').value") == "1950")


def catalog_search(p):
    # The fixture catalogue holds six releases of the 1990s.
    p.nav("Buscar", "/search/")
    start_search(p, "catalog", ("1990", "1999"))
    end = search_end(p, "catalogue search")
    assert "Se recorrió todo el catálogo local que cumple los filtros." in end and "6 encontrados" in end, end
    p.expect("six rows", lambda: row_count(p), 6)
    p.expect("the rows' links", lambda: p.js("return Array.from(document.querySelectorAll('.results-table tbody tr'),"
                                             " r => r.querySelector('td a')?.href)"),
             [f"https://catalog.example/release/{i}" for i in (6, 7, 8, 9, 2, 18)])
    assert row_titles(p)[0] == "Club Compilation", row_titles(p)
    p.shot("04-search-catalog")
    reset_filters(p)


def catalog_row_lookups(p, fake_log):
    # The first catalogue row (release 6): its styles read afresh from Discogs, then its
    # ratings by the profile's trusted users on the page the row links to.
    p.click("//button[normalize-space()='Estilos' and contains(@aria-label, 'Club Compilation')]")
    p.wait("the row's styles from Discogs", lambda: p.text_of("[data-testid=row-styles]") == "Punk")
    assert "/releases/6" in [r["path"] for r in xtools.read_log(fake_log)], xtools.read_log(fake_log)
    p.shot("04b-search-catalog-styles")
    p.click("//a[normalize-space()='Valoraciones' and contains(@aria-label, 'Club Compilation')]")
    p.wait("the trusted raters page", lambda: p.path() == "/trusted-raters/")
    p.wait("the release from the row", lambda: p.js("return document.getElementById('release-id').value") == "6")
    p.fill("#rater-name", "luis, nadie")
    p.click("//button[normalize-space()='Añadir']")
    p.wait("both in the list", lambda: "nadie" in (p.text_of("[data-testid=raters]") or ""))
    p.click("//button[normalize-space()='Consultar']")
    p.expect("the ratings of release 6",
             lambda: p.js("return Array.from(document.querySelectorAll('[data-testid=rater-row]'),"
                          " r => Array.from(r.cells, c => c.textContent))"),
             [["luis", "4 / 5"], ["nadie", "Sin valoración"]])
    asked = [r for r in xtools.read_log(fake_log) if "/rating/" in r["path"]]
    assert [r["path"] for r in asked] == ["/releases/6/rating/luis", "/releases/6/rating/nadie"], asked
    assert all(r["headers"].get("authorization") == f"Discogs token={TOKEN}" and
               r["headers"].get("user-agent") == "Tovenal/1.0 +https://tovenal.com" for r in asked), asked
    p.shot("22-trusted-raters")
    # The list belongs to the profile and stays for the next visit.
    p.load("/trusted-raters/")
    p.wait("the kept list", lambda: (p.text_of("[data-testid=raters]") or "").startswith("luis"))
    p.shot("22b-trusted-raters-kept")


def discogs_search(p, fake_log):
    p.nav("Buscar", "/search/")
    # Every release of the fake costs 12.5: prices as written here ("1.000" is a thousand) keep all five.
    p.fill("#f-precio_minimo", "12,50")
    p.fill("#f-precio_maximo", "1.000")
    start_search(p, "discogs")
    end = search_end(p, "Discogs search")
    assert "Se recorrieron todas las páginas de resultados de Discogs." in end and "5 encontrados" in end, end
    p.expect("five rows", lambda: row_count(p), 5)
    p.expect("the rows' titles", lambda: row_titles(p), [f"Release {i}" for i in range(1, 6)])
    # Covers and links come from the rows' cards (the policy keeps the fake's covers from loading).
    p.expect("the rows' covers and links",
             lambda: p.js("return Array.from(document.querySelectorAll('.results-table tbody tr'), r =>"
                          " [r.querySelector('img.cover')?.getAttribute('src'), r.querySelector('td a')?.href])"),
             [[f"https://img.discogs.test/{i}.jpg", f"https://www.discogs.test/release/{i}"] for i in range(1, 6)])
    requests = xtools.read_log(fake_log)
    paths = [r["path"] for r in requests]
    assert paths.count("/database/search") == 2, paths
    assert all(r["headers"].get("authorization") == f"Discogs token={TOKEN}" for r in requests), requests
    p.shot("05-search-discogs")
    reset_filters(p)


def sort_by_title_descending(p):
    p.click("//th//button[starts-with(normalize-space(), 'Título')]")
    p.click("//th//button[starts-with(normalize-space(), 'Título')]")
    p.wait("the rows sorted by title, descending",
           lambda: row_titles(p) == [f"Release {i}" for i in range(5, 0, -1)])


def export_csv(p, downloads, titles=None, shot="06-search-csv"):
    """Exports the rows shown; the file holds them in the order the table shows them."""
    titles = titles or row_titles(p)
    before = set(os.listdir(downloads))
    p.click("//div[contains(@class,'toolbar')]//button[normalize-space()='Exportar CSV']")

    def new_path():
        shown = p.text_of("[data-testid=csv-path]")
        return shown if shown and os.path.basename(shown) not in before else None
    path = p.wait("the CSV's path", new_path)
    assert os.path.dirname(path) == downloads, (path, downloads)
    assert set(os.listdir(downloads)) - before == {os.path.basename(path)}, os.listdir(downloads)
    with open(path, newline="", encoding="utf-8-sig") as f:
        table = list(csv.reader(f))
    header, rows = table[0], table[1:]
    title = header.index(next(h for h in header if h.lower() in ("title", "título", "titulo")))
    assert [r[title] for r in rows] == titles, table
    # Every Discogs row names its release, also when only its address holds the id.
    ids = [r[header.index("release_id")] for r in rows]
    assert all(i.isdigit() for i in ids), ids
    p.shot(shot)
    return path


def cancelled_search(p, fake_log, control, hold):
    # Release 3 is held back until the test lets it go, so the search is surely running.
    fake_rules(control, [{"path": "/releases/3", "hold_file": hold}])
    # A new search starts at the table's left edge, wherever the last one was scrolled to.
    assert p.js("const s = document.querySelector('[data-testid=results-scroll]'); s.scrollLeft = 900;"
                " return s.scrollLeft") > 0
    start_search(p)
    p.wait("the held request", lambda: "/releases/3" in [r["path"] for r in xtools.read_log(fake_log)])
    p.wait("the first rows", lambda: row_count(p) == 2)
    assert p.js("return document.querySelector('[data-testid=results-scroll]').scrollLeft") == 0
    progress = p.wait("the progress line", lambda: p.text_of("[data-testid=progress]"))
    assert progress.startswith("API de Discogs:"), progress
    p.shot("07-search-running")
    # The cancel reaches the held request within a fraction of a second, sooner than a poll
    # may look: the page records the cancelling state when it draws it.
    p.js("""window.__sawCancelling = false;
            new MutationObserver(() => {
              if (document.body.textContent.includes('Cancelando…')) window.__sawCancelling = true;
            }).observe(document.body, {subtree: true, childList: true, characterData: true});""")
    p.click("//button[normalize-space()='Cancelar búsqueda']")
    p.wait("the cancelling state", lambda: p.js("return window.__sawCancelling"))
    let_go(hold)
    end = search_end(p, "cancelled search")
    assert end.startswith("Búsqueda cancelada."), end
    # The release under way is cut short; nothing after it is asked for.
    p.expect("the rows before the cut", lambda: row_count(p), 2)
    assert [r["path"] for r in xtools.read_log(fake_log)][-1] == "/releases/3", xtools.read_log(fake_log)
    p.shot("08-search-cancelled")


def refused_token(p, control):
    # A failure of the search reaches the person with the host's own text.
    fake_rules(control, [{"path": "/database/search", "status": 401}])
    start_search(p)
    end = search_end(p, "refused search")
    assert end.startswith("La búsqueda falló.") and "Token de Discogs invalido o no autorizado (401)." in end, end
    assert p.js("return !!document.querySelector('[data-testid=end] [role=alert]')"), "the failure is not an alert"
    p.shot("09-search-refused")
    os.remove(control)


def hybrid_search(p, control):
    # The catalogue's six releases of the 1990s, each completed from the fake, which lacks one.
    fake_rules(control, [{"path": "/releases/8", "status": 404}])
    start_search(p, "hybrid", ("1990", "1999"))
    end = search_end(p, "hybrid search")
    assert "Se refrescaron con Discogs todos los candidatos" in end and "5 encontrados, 6 examinados" in end, end
    # The table keeps the title order chosen earlier.
    p.expect("the live rows", lambda: sorted(row_titles(p)), sorted(f"Release {i}" for i in (6, 7, 9, 2, 18)))
    skipped = p.text_of("[data-testid=skipped-candidates]") or ""
    assert "1 candidato sin datos de Discogs" in skipped and "Discogs no devolvio 8: " in skipped, skipped
    p.shot("09b-search-hybrid")
    os.remove(control)
    reset_filters(p)


def many_rows(p, control, hold, base, pages=40):
    # 50 results a page: the table holds them all but draws only the rows in sight.
    rules = [{"path": "/releases/20000", "hold_file": hold}]
    for page in range(1, pages + 1):
        ids = range(page * 1000, page * 1000 + 50)
        body = {"results": [{"id": i, "type": "release", "title": f"Release {i}", "thumb": "",
                             "resource_url": f"{base}/releases/{i}"} for i in ids],
                "pagination": {"page": page, "pages": pages, "per_page": 50, "items": pages * 50}}
        rules.append({"path": "/database/search", "query": {"page": page}, "status": 200, "body": body})
    fake_rules(control, rules)
    total = pages * 50
    p.nav("Buscar", "/search/")
    set_source(p, "discogs")
    p.fill("#f-tope_resultados", "0")
    start_search(p)
    # Halfway, one release is held back: the rows so far and the progress show while it runs.
    p.wait("rows while the search runs", lambda: row_count(p) == 950, limit=120)
    progress = p.wait("the progress of page 19", lambda: "página 19 de 40" in (p.text_of("[data-testid=progress]") or "")
                      and p.text_of("[data-testid=progress]"))
    assert progress.startswith("API de Discogs:"), progress
    p.shot("15-search-many-rows-running")
    let_go(hold)
    search_end(p, "long search", limit=300)
    assert f"{total} encontrados" in end_text(p).replace(".", ""), end_text(p)
    p.expect("every row counted", lambda: row_count(p), total)
    drawn = len(p.s.find_all(".results-table tbody tr"))
    assert 0 < drawn < 100, drawn
    # Five screens down the header still stands over the rows.
    p.js("const s = document.querySelector('[data-testid=results-scroll]'); s.scrollTop = 5 * s.clientHeight")
    p.wait("the rows five screens down", lambda: p.js(
        "const s = document.querySelector('[data-testid=results-scroll]').getBoundingClientRect();"
        " return Array.from(document.querySelectorAll('.results-table tbody tr'),"
        " (r) => r.getBoundingClientRect()).some((r) => r.top > s.top + 34 && r.bottom < s.bottom)"))
    assert not page_checks.table_faults(p)[0], page_checks.table_faults(p)
    p.js("const s = document.querySelector('[data-testid=results-scroll]'); s.scrollTop = s.scrollHeight")
    last = f"Release {pages * 1000 + 49}"
    p.wait("the last row after scrolling down", lambda: last in row_titles(p))
    assert not page_checks.table_faults(p)[0], page_checks.table_faults(p)
    assert len(p.s.find_all(".results-table tbody tr")) < 100
    p.shot("16-search-many-rows")
    os.remove(control)


def start_fake_discogs(fake, folder, scenario, timeout):
    """Starts the fake Discogs `fake` with `scenario`, its files in `folder`; answers the process
    (its first line is its port), its control file and its request log."""
    path, control, log = (os.path.join(folder, n) for n in ("scenario.json", "control.json", "requests.jsonl"))
    with open(path, "w") as f:
        json.dump(scenario, f)
    proc = subprocess.Popen([sys.executable, fake, "--scenario", path, "--control", control, "--log", log,
                             "--timeout", str(timeout)], stdout=subprocess.PIPE, text=True)
    return proc, control, log


def fake_rules(control, rules):
    """The fake's rules for the requests from now on, replaced whole so it never reads half of them."""
    with open(control + ".tmp", "w") as f:
        json.dump(rules, f)
    os.replace(control + ".tmp", control)


def let_go(hold):
    """Lets the request that a rule holds back on `hold` go on."""
    with open(hold, "w") as f:
        f.write("go")


# ---------------------------------------------------------------------------------------------

# Artista, País, Formatos, Géneros, Estilos and Have of the first saved row are longer than their cells.
CUT_COLUMNS = [3, 5, 6, 7, 8, 9]


def results_table(p):
    """Cut cells end in an ellipsis and give their whole text in title; headers fit, sorted either
    way or not; # fits a row number of seven digits."""
    faults, cut = page_checks.table_faults(p)
    assert not faults and set(CUT_COLUMNS) <= set(cut), (faults, cut)
    headers = p.s.find_all(".results-table th .sort-button")
    for i in range(len(headers)):
        for _ in range(2):
            p.s.click(p.s.find_all(".results-table th .sort-button")[i])
            faults += page_checks.table_faults(p)[0]
    assert not faults, "\n".join(faults)
    wide = p.js("const td = document.querySelector('.results-table tbody td'); td.textContent = '1234567';"
                " return [td.scrollWidth, td.clientWidth]")
    assert wide[0] <= wide[1], wide


def insert_saved_search(cache, user_id):
    items = [
        # Longer than their cells, as real artists, countries and lists of styles are.
        {"title": "Guardada Uno", "artist": "The Long Named Orchestra And Their Friends From Far Away Places Featuring Everyone",
         "year": 1977, "country": "United Kingdom, Ireland & Northern Territories",
         "formats": ["Vinyl", "LP", "Album", "Limited Edition", "Reissue", "Remastered", "180 Gram"],
         "genres": ["Rock", "Electronic", "Folk, World, & Country", "Stage & Screen"],
         "styles": ["Punk", "Post-Punk", "New Wave", "Experimental", "Minimal Synth", "Coldwave"], "have": 999999999, "want": 20, "num_for_sale": 1, "lowest_price": 9.5,
         "rating": 4.2, "uri": "https://www.discogs.com/release/101", "thumb": "", "release_id": 101,
         "has_youtube": False},
        {"title": "Guardada Dos", "artist": "Artista B", "year": 1978, "country": "UK", "formats": ["Vinyl", "7\""],
         "genres": ["Rock"], "styles": ["Punk"], "have": 5, "want": 7, "num_for_sale": 0, "lowest_price": None,
         "rating": None, "uri": "https://www.discogs.com/release/102", "thumb": "", "release_id": 102,
         "has_youtube": True},
    ]
    db = sqlite3.connect(cache)
    try:
        db.execute("PRAGMA foreign_keys = ON")
        db.execute("INSERT INTO saved_searches (id, user_id, source, label, status, resume_state, result_count, "
                   "favorite, created_at, updated_at) VALUES (?, ?, 'discogs', 'Punk británico', 'completed', '{}', "
                   "?, 0, '1700000000000', '1700000100000')", (SAVED_ID, user_id, len(items)))
        for i, it in enumerate(items):
            db.execute("INSERT INTO saved_search_items (search_id, item_key, position, detail_fetched, payload) "
                       "VALUES (?, ?, ?, 1, ?)", (SAVED_ID, str(it["release_id"]), i, json.dumps(it)))
        db.commit()
    finally:
        db.close()


def saved_rows(cache):
    db = sqlite3.connect(cache)
    try:
        searches = db.execute("SELECT id, favorite FROM saved_searches").fetchall()
        items = db.execute("SELECT count(*) FROM saved_search_items").fetchone()[0]
        return searches, items
    finally:
        db.close()


def choose_existing_profile(p, user_id):
    p.load("/login/")
    p.wait("the stored profile", lambda: p.s.find_xpath(f"//button[normalize-space()='Usar «{PROFILE}»']"))
    assert user_id in p.body_text()
    p.shot("10-login-existing")
    p.click(f"//button[normalize-space()='Usar «{PROFILE}»']")
    p.wait("the search page after choosing the profile", lambda: p.path() == "/search/")
    assert p.js("return localStorage.getItem('tovenal.activeProfile')") == user_id


def secrets_kept(p):
    p.nav("Ajustes", "/settings/")
    p.wait("the kept token", lambda: (p.text_of("[data-testid=token-status]") or "").startswith("Guardado:"))
    p.wait("the kept connection string", lambda: (p.text_of("[data-testid=dsn-status]") or "").startswith("Guardado:"))


def star_and_delete(p, cache):
    p.nav("Guardadas", "/favorites/")
    p.wait("the saved search", lambda: len(p.s.find_all("[data-testid=saved-row]")) == 1)
    assert "Punk británico" in p.text_of("[data-testid=saved-row]")
    assert not p.s.find_xpath("//tr[@data-testid='saved-row']//button[normalize-space()='Reanudar']"), \
        "a completed search offers resume"
    p.shot("11-favorites")

    reached = tab_rings(p, "the saved searches")
    assert any(r.startswith("input") and "radio" not in r for r in reached), reached
    p.click("//button[normalize-space()='Ver']")
    p.wait("the saved search's rows", lambda: row_titles(p) == ["Guardada Uno", "Guardada Dos"])
    results_table(p)
    p.shot("12-favorites-detail")

    p.click("//button[@aria-label='Marcar como favorita: Punk británico']")
    p.wait("the star", lambda: p.s.find_xpath("//button[@aria-label='Quitar de favoritas: Punk británico']"))
    assert saved_rows(cache) == ([(SAVED_ID, 1)], 2), saved_rows(cache)
    p.shot("13-favorites-starred")

    p.click("//tr[@data-testid='saved-row']//button[normalize-space()='Borrar']")
    p.click("//button[normalize-space()='Confirmar borrado']")
    p.wait("the empty list", lambda: "Este perfil no tiene búsquedas guardadas de Discogs." in p.body_text())
    assert not p.s.find_all("[data-testid=saved-detail]"), "the deleted search's detail stays open"
    assert saved_rows(cache) == ([], 0), saved_rows(cache)
    p.shot("14-favorites-deleted")


def seller_refresh_interrupted(p, fake_log, control, hold):
    # Page 3 of the seller's inventory is held back; the refresh is cancelled there, after the
    # first two pages were recorded as done.
    fake_rules(control, [{"path": "/users/tienda/inventory", "query": {"page": "3"}, "hold_file": hold}])
    p.load("/sellers/")
    # The seller's name is the pane's first field, in sight on arrival.
    first = p.js("const f = document.querySelector('.search-filters').querySelector('input, select');"
                 " const pane = document.querySelector('.search-filters').getBoundingClientRect();"
                 " const r = f.getBoundingClientRect();"
                 " return [f.id, r.top >= pane.top && r.bottom <= pane.bottom]")
    assert first == ["seller-name", True], first
    p.fill("#seller-name", "tienda")
    p.click("//button[@data-testid='seller-start']")
    p.wait("the held third page", lambda: any(r["path"] == "/users/tienda/inventory" and ["page", "3"] in r["query"]
                                              for r in xtools.read_log(fake_log)))
    p.wait("the rows of the first two pages", lambda: row_count(p) == 3)
    p.shot("30-sellers-running")
    p.click("//button[normalize-space()='Cancelar']")
    let_go(hold)
    search_end(p, "cancelled refresh")
    assert end_text(p).startswith("Actualización cancelada"), end_text(p)
    assert row_count(p) == 3, row_count(p)
    os.remove(control)
    p.shot("31-sellers-cancelled")


def seller_refresh_continued(p, fake_log):
    # After the restart the refresh goes on at page 3 with the listings it holds, then the kept
    # listings are checked again.
    before = len(xtools.read_log(fake_log))
    p.load("/sellers/")
    p.fill("#seller-name", "tienda")
    p.wait("the kept rows", lambda: row_count(p) == 3)
    p.click("//button[@data-testid='seller-start']")
    search_end(p, "continued refresh")
    assert end_text(p).startswith("Se recorrió todo el inventario del vendedor."), end_text(p)
    info = p.text_of("[data-testid=seller-start-info]")
    assert info == "Se continúa en la página 3 con 3 anuncios ya conocidos.", info
    pages = [dict(r["query"]).get("page") for r in xtools.read_log(fake_log)[before:] if r["path"] == "/users/tienda/inventory"]
    assert pages == ["1", "3"], pages
    p.expect("all four listings", lambda: row_count(p), 4)
    p.shot("32-sellers-continued")
    p.click("//button[@data-testid='save-listings']")
    p.click("//button[@data-testid='recheck']")
    p.wait("the re-check's end", lambda: "anuncios guardados siguen cumpliendo los filtros" in
           (p.text_of("[data-testid=recheck-result]") or ""))
    assert "de 4 anuncios guardados" in p.text_of("[data-testid=recheck-result]"), p.text_of("[data-testid=recheck-result]")
    p.shot("33-sellers-recheck")

def remote_search(p, catalog_base, catalog_log, fake_log, control, hold, downloads):
    # The catalogue service's address stays with the profile; the session token only in memory.
    p.nav("Ajustes", "/settings/")
    p.fill("#remote-address", catalog_base)
    p.click("//button[normalize-space()='Guardar dirección']")
    p.fill("#session-token", SESSION)
    p.click("//button[normalize-space()='Usar token']")
    p.wait("the masked session token", lambda: SESSION[-4:] in (p.text_of("[data-testid=session-status]") or ""))
    assert SESSION not in p.body_text()
    assert SESSION not in json.dumps(p.js("return [Object.values(localStorage), Object.values(sessionStorage)]"))

    # Release 12 is held back, so the search is surely running when it is cancelled.
    fake_rules(control, [{"path": "/releases/12", "hold_file": hold}])
    p.nav("Buscar", "/search/")
    start_search(p, "remote")
    p.wait("the held request", lambda: "/releases/12" in [r["path"] for r in xtools.read_log(fake_log)])
    p.shot("17-remote-running")
    p.click("//button[normalize-space()='Cancelar búsqueda']")
    let_go(hold)
    search_end(p, "cancelled remote search")
    assert end_text(p).startswith("Búsqueda cancelada."), end_text(p)
    # The cancel cut release 12 short: it is asked for again on resume.
    p.expect("one row", lambda: row_count(p), 1)
    os.remove(control)

    # Taken up again from the saved searches: only the candidates not yet handled are asked for.
    p.nav("Guardadas", "/favorites/")
    p.wait("the saved remote search", lambda: len(p.s.find_all("[data-testid=saved-row]")) == 1)
    assert "interrumpida" in p.text_of("[data-testid=saved-row]"), p.text_of("[data-testid=saved-row]")
    p.shot("18-remote-saved")
    before = len(xtools.read_log(fake_log))
    p.click("//tr[@data-testid='saved-row']//button[normalize-space()='Reanudar']")
    p.wait("the search page of the resumed search", lambda: p.path() == "/search/")
    end = search_end(p, "resumed search")
    assert end.startswith("Se revisaron todos los candidatos del catálogo remoto.") and "4 encontrados" in end, end
    # The count, the table and the CSV hold every match of the search, over both runs.
    p.expect("the matches of both runs", lambda: row_count(p), 4)
    assert sorted(row_titles(p)) == ["Release 11", "Release 12", "Release 13", "Release 14"], row_titles(p)
    assert [r["path"] for r in xtools.read_log(fake_log)[before:]] == ["/releases/12", "/releases/13", "/releases/14"], \
        xtools.read_log(fake_log)
    sent = xtools.read_log(catalog_log)
    assert len(sent) == 2 and all(r["headers"].get("authorization") == f"Bearer {SESSION}" for r in sent), sent
    p.shot("19-remote-resumed")
    export_csv(p, downloads, shot="19b-remote-resumed-csv")
    assert len(row_titles(p)) == 4, row_titles(p)

    # A completed search has nothing left to resume.
    p.nav("Guardadas", "/favorites/")
    p.wait("the completed remote search", lambda: "completada" in (p.text_of("[data-testid=saved-row]") or ""))
    assert not p.s.find_xpath("//tr[@data-testid='saved-row']//button[normalize-space()='Reanudar']"), \
        "a completed search offers resume"
    p.shot("19c-remote-completed")


# Pages without a command of their own in this build: each must show its heading and no error.
OTHER_PAGES = [
    ("/listened/", "23-listened"), ("/metrics/", "24-metrics"), ("/chat/", "25-chat"), ("/referral/", "26-referral"),
    ("/reset-password/", "27-reset-password"),
]


def bandcamp_search(p, bandcamp_log):
    p.nav("Bandcamp", "/bandcamp/")
    p.fill("#bandcamp-tags", "Deep House, ambient,\ue007")
    # The page's own refusal, not the browser's silent one: beside the field, counted beside the button.
    p.fill("#bandcamp-max", "12€")
    p.click("//form//button[normalize-space()='Buscar en Bandcamp']")
    p.wait("the cap refused beside its field", lambda: p.text_of("#bandcamp-max-err"))
    assert p.text_of("[data-testid=form-errors]") == "Revisa el formulario: hay un campo con un valor no válido.", \
        p.text_of("[data-testid=form-errors]")
    assert p.js("return document.activeElement.id") == "bandcamp-max", p.js("return document.activeElement.id")
    p.shot("20-bandcamp-refused")
    p.fill("#bandcamp-max", "3")
    p.click("//form//button[normalize-space()='Buscar en Bandcamp']")
    p.wait("the end of the Bandcamp search", lambda: "Búsqueda completada." in p.body_text())
    p.expect("three releases with their links",
             lambda: p.js("return Array.from(document.querySelectorAll('[data-testid=bandcamp-item]'), c =>"
                          " [c.querySelector('strong').textContent, c.querySelector('a').getAttribute('href')])"),
             [[f"Album a-{i}", f"{bandcamp_log[1]}/album/a-{i}"] for i in (1, 2, 3)])
    bodies = [json.loads(r["body"]) for r in xtools.read_log(bandcamp_log[0]) if r["method"] == "POST"]
    assert bodies and bodies[0]["tag_norm_names"] == ["deep-house", "ambient"], bodies
    p.shot("21-bandcamp")


def other_pages(p):
    for path, name in OTHER_PAGES:
        p.load(path)
        assert not p.alerts(), (path, p.alerts())
        p.shot(name)
    # The host answers a path it does not have with the root page, which goes on to the search;
    # the not-found page is served under its own paths.
    p.s.go(ORIGIN + "/no-such-page/")
    p.wait("the root page's redirect", lambda: p.path() == "/search/")
    p.load("/404/")
    assert p.text_of("h1") == "Página no encontrada", p.text_of("h1")
    p.shot("28-not-found")


# ---------------------------------------------------------------------------------------------

def fresh_out(a):
    """A display to draw on and a screenshot folder holding only this run's."""
    xtools.need_display()
    os.makedirs(a.out, exist_ok=True)
    for old in os.listdir(a.out):
        if old.endswith(".png"):
            os.remove(os.path.join(a.out, old))


def inner(a):
    fresh_out(a)
    work = os.environ["TOVENAL_E2E_WORK"]
    home = os.environ["HOME"]
    downloads = os.path.join(home, "Downloads")
    cache = os.path.join(home, ".local", "share", "com.tovenal.desktop", "search_cache.db")
    pg_dsn = os.environ.get("TOVENAL_TEST_PG_DSN")
    # Trust authentication ignores the password; it is there to show that it is never displayed.
    dsn = (pg_dsn or "host=127.0.0.1 dbname=none") + f" password={DSN_PASSWORD}"

    fake_dir = os.path.join(work, "fake")
    os.makedirs(fake_dir)
    fake, control, fake_log = start_fake_discogs(a.fake, fake_dir, {
        "pages": [[1, 2, 3], [4, 5]], "ratings": {"6": {"luis": 4}}, "sellers": {"tienda": {"pages": [[1, 2], [3], [4]]}}},
        600)
    catalog_scenario, catalog_log = os.path.join(fake_dir, "catalog.json"), os.path.join(fake_dir, "catalog.jsonl")
    with open(catalog_scenario, "w") as f:
        json.dump({"candidates": [11, 12, 13, 14], "valid_tokens": [SESSION]}, f)
    catalog = subprocess.Popen([sys.executable, os.path.join(os.path.dirname(a.fake), "fake_catalog_service.py"),
                                "--scenario", catalog_scenario, "--log", catalog_log, "--timeout", "600"],
                               stdout=subprocess.PIPE, text=True)
    # The update server speaks TLS with a certificate made here, trusted through TOVENAL_CA_FILE.
    cert, key, updates_scenario, update_log = (os.path.join(fake_dir, n)
                                               for n in ("cert.pem", "key.pem", "updates.json", "updates.jsonl"))
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
                    "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out", cert],
                   check=True, capture_output=True)
    with open(updates_scenario, "w") as f:
        json.dump({"rules": [{"path": "/updates/latest.json", "body": {
            "version": "0.2.0", "notes": "Notas de la 0.2.0",
            "platforms": {"linux-x86_64": {"url": "{base}/files/tovenal-0.2.0", "signature": "unused"}}}}]}, f)
    updates = subprocess.Popen([sys.executable, os.path.join(os.path.dirname(a.fake), "fake_update_server.py"),
                                "--scenario", updates_scenario, "--log", update_log, "--cert", cert, "--key", key,
                                "--timeout", "600"], stdout=subprocess.PIPE, text=True)
    bandcamp_scenario, bandcamp_log = os.path.join(fake_dir, "bandcamp.json"), os.path.join(fake_dir, "bandcamp.jsonl")
    with open(bandcamp_scenario, "w") as f:
        json.dump({"generate": {"count": 8, "per_page": 60, "result_count": 8}}, f)
    bandcamp = subprocess.Popen([sys.executable, os.path.join(os.path.dirname(a.fake), "fake_bandcamp.py"),
                                 "--scenario", bandcamp_scenario, "--log", bandcamp_log, "--timeout", "600"],
                                stdout=subprocess.PIPE, text=True)
    try:
        port = int(fake.stdout.readline())
        update_port = int(updates.stdout.readline())
        catalog_port = int(catalog.stdout.readline())
        bandcamp_base = f"http://127.0.0.1:{int(bandcamp.stdout.readline())}"
        env = dict(os.environ,
                   TOVENAL_BANDCAMP_URL=bandcamp_base,
                   TOVENAL_DISCOGS_API_URL=f"http://127.0.0.1:{port}",
                   TOVENAL_UPDATER_ENDPOINTS=f"https://127.0.0.1:{update_port}/updates/latest.json",
                   TOVENAL_CA_FILE=cert,
                   # Pauses between requests are recorded, not waited for.
                   TOVENAL_TEST_PAUSE_LOG=os.path.join(work, "pauses"))
        with Driver(os.path.join(work, "webdriver.log"), env=env) as driver:
            # First run: a new profile, its secrets, the searches and the CSV.
            p = start_program(driver, a)
            pid = find_program(driver)
            resize(p, pid, *MIN_SIZE)
            user_id = choose_new_profile(p)
            p.shot("02-search-empty")
            filter_pane(p)
            refused_submit(p)
            reached = tab_rings(p, "the search page")
            assert {"input#f-countries_selected", "input#f-exclude_countries", "input#f-formats_extra", "input#f-styles",
                    "input#f-exclude_styles"} <= {r.split(" ")[0] for r in reached}, reached
            save_secrets(p, dsn)
            update_check(p, update_log)
            # Both secrets sit in the system's secret store, the token under the profile's id.
            assert stored_secret(f"discogs-token:{user_id}") == TOKEN, stored_secret(f"discogs-token:{user_id}")
            assert stored_secret("catalog-dsn") == dsn, stored_secret("catalog-dsn")
            catalog_search(p)
            catalog_row_lookups(p, fake_log)
            discogs_search(p, fake_log)
            sort_by_title_descending(p)
            export_csv(p, downloads, [f"Release {i}" for i in range(5, 0, -1)])
            cancelled_search(p, fake_log, control, os.path.join(fake_dir, "go"))
            refused_token(p, control)
            hybrid_search(p, control)
            seller_refresh_interrupted(p, fake_log, control, os.path.join(fake_dir, "go-seller"))
            other_pages(p)
            wait_for_stored_profile(home, user_id)
            stop_program(p, lambda: not alive(pid))

            assert os.path.exists(cache), "the program made no search cache"
            insert_saved_search(cache, user_id)

            # Second run: the same profile, its secrets kept, its saved search.
            p = start_program(driver, a)
            pid = find_program(driver)
            resize(p, pid, *MIN_SIZE)
            choose_existing_profile(p, user_id)
            secrets_kept(p)
            star_and_delete(p, cache)
            remote_search(p, f"http://127.0.0.1:{catalog_port}", catalog_log, fake_log, control,
                          os.path.join(fake_dir, "go-remote"), downloads)
            bandcamp_search(p, (bandcamp_log, bandcamp_base))
            many_rows(p, control, os.path.join(fake_dir, "go-many"), f"http://127.0.0.1:{port}")
            seller_refresh_continued(p, fake_log)
            stop_program(p, lambda: not alive(pid))
        assert not FAULTS, "what the pages show is wrong:\n" + "\n".join(FAULTS)
    except BaseException:
        if FAULTS:
            sys.stderr.write("--- faults of the pages so far ---\n" + "\n".join(FAULTS) + "\n")
        if CURRENT:
            try:
                CURRENT[0].shot("failure", checked=False)
                sys.stderr.write(f"page at the failure: {CURRENT[0].path()}; screenshot failure.png\n")
            except Exception:  # noqa: BLE001 - the window may be gone already
                pass
        xtools.dump_tail(os.path.join(work, "webdriver.log"), 20000)
        raise
    finally:
        for server in (fake, updates, catalog, bandcamp):
            xtools.stop(server)
    print(f"end-to-end test passed; screenshots in {a.out}")


def find_program(driver):
    """The pid of the program: the child the driver started for its session."""
    return xtools.program_pid(driver)


def alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    # A child that ended but was not reaped yet counts as ended.
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().split(")")[-1].split()[0] != "Z"
    except (FileNotFoundError, ProcessLookupError):  # gone between the two looks
        return False


def wait_for_stored_profile(home, user_id):
    """The page's storage reaches the disk with a delay; the next run must find the profile."""
    base = os.path.join(home, ".local", "share", "com.tovenal.desktop", "webview")
    needles = (user_id.encode(), user_id.encode("utf-16-le"))

    def found():
        for root, _, files in os.walk(base):
            for name in files:
                try:
                    with open(os.path.join(root, name), "rb") as f:
                        data = f.read()
                except OSError:
                    continue
                if any(n in data for n in needles):
                    return True
        return False
    xtools.wait_for("the profile in the page's storage on disk", found, limit=60)


def failure_shot():
    """A screenshot of the window as the test failed, while there is one."""
    if CURRENT:
        try:
            CURRENT[0].shot("failure", checked=False)
        except Exception:  # noqa: BLE001 - the window may be gone already
            pass


def run(inner_of, script=__file__):
    """A window test's main: `inner_of(args)` inside a session of its own started from `script`."""
    a = args()
    if not a.inner:
        if not os.environ.get("DISPLAY"):
            print("no X display (run under tests/with-services.sh); skipping")
            sys.exit(xtools.SKIP)
        isolate(a, script)
    inner_of(a)


def main():
    run(inner)


if __name__ == "__main__":
    main()
