"""The interface by keyboard alone, in the real window: after each action focus stands on the
control that now carries the work (never on <body>, where the next Tab starts again at the top),
Escape takes back what a control opened, a radio moved by an arrow key shows its ring, and the
search form refuses values it cannot mean beside their field.

It runs in a HOME and a Secret Service of its own, as e2e_test.py does, whose helpers it uses;
the fake Discogs API, the test catalogue (when tests/with-services.sh gives one) and the saved
searches written into the cache file stand behind the page. Screenshots go to --out."""
import os
import sqlite3
import sys
import tempfile

sys.path.insert(0, os.path.dirname(__file__))
import e2e_test as e2e  # noqa: E402
import page_checks  # noqa: E402
import xtools  # noqa: E402
from webdriver import Driver  # noqa: E402

ENTER, SPACE, ESCAPE, TAB, SHIFT = "\ue007", "\ue00d", "\ue00c", "\ue004", "\ue008"
ARROW_RIGHT, ARROW_DOWN = "\ue014", "\ue015"
PAGE_DOWN, END, HOME = "\ue00f", "\ue010", "\ue011"

# What has the focus: its tag, id, name (its label or text) and the row of a list it sits in.
FOCUS = """
const e = document.activeElement;
if (!e || e === document.body) return '<body>';
const row = e.closest('[data-key]');
return e.tagName.toLowerCase() + (e.id ? '#' + e.id : '') + ' "' +
  (e.getAttribute('aria-label') || e.textContent || '').trim().slice(0, 60) + '"' + (row ? ' @' + row.dataset.key : '');
"""


def focus(p, xpath):
    """Puts the focus on a control as the Tab key that reaches it does: a focus set by a script
    alone shows no ring."""
    focus_element(p, p.one(xpath), xpath)


def focus_element(p, eid, what, limit=20):
    p.js("arguments[0].scrollIntoView({block: 'center'}); arguments[0].focus()", {e2e.ELEMENT: eid})
    p.s.call("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": [
        {"type": "keyDown", "value": SHIFT}, {"type": "keyDown", "value": TAB}, {"type": "keyUp", "value": TAB},
        {"type": "keyUp", "value": SHIFT}, {"type": "keyDown", "value": TAB}, {"type": "keyUp", "value": TAB}]}]})
    # Not p.wait: an error the page shows on purpose does not end this wait.
    xtools.wait_for(f"the focus on {what}", lambda: p.js("return document.activeElement === arguments[0]", {e2e.ELEMENT: eid}),
                    limit=limit)


def key(p, k):
    page_checks.press(p, k)


def insert_saved(cache, user_id):
    """Two saved Discogs searches and an interrupted Bandcamp one, written while the program runs."""
    db = sqlite3.connect(cache, timeout=10)
    try:
        rows = [("saved-1", "discogs", "Uno", "completed", "{}", "1700000000300"),
                ("saved-2", "discogs", "Dos", "completed", "{}", "1700000000200"),
                ("saved-bc", "bandcamp", "ambient", "aborted", '{"tags": ["ambient"]}', "1700000000100")]
        for sid, source, label, status, state, updated in rows:
            db.execute("INSERT INTO saved_searches (id, user_id, source, label, status, resume_state, result_count, "
                       "favorite, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, 1, 0, '1700000000000', ?)",
                       (sid, user_id, source, label, status, state, updated))
        item = '{"title": "Guardada", "artist": "A", "release_id": 101, "uri": "https://www.discogs.com/release/101"}'
        for sid in ("saved-1", "saved-2"):
            db.execute("INSERT INTO saved_search_items (search_id, item_key, position, detail_fetched, payload) "
                       "VALUES (?, '101', 0, 1, ?)", (sid, item))
        db.commit()
    finally:
        db.close()


def radio_ring(p, start, arrow, moved_to, what):
    """An arrow key moves the choice of a radio group; the chosen radio keeps the ring. Returns
    the fault, if any."""
    focus(p, f"//input[@id='{start}' or (@type='radio' and @value='{start}')]")
    key(p, arrow)
    p.wait(f"the arrow's choice in {what}", lambda: p.js("return document.activeElement.value") == moved_to)
    f = p.js(page_checks.FOCUSED)
    return [] if f and f["ring"] else [f"{what}: no focus ring after an arrow key on {f}"]


def expect_focus(p, faults, what, expected):
    try:
        p.expect(f"the focus after {what}", lambda: p.js(FOCUS), expected, limit=10)
    except AssertionError as err:
        faults.append(str(err))
        p.shot("focus-" + "".join(c if c.isalnum() else "-" for c in what)[:40], checked=False)


def focus_table(p, faults, fake_log, control, hold, cache, user_id):
    """Each action by keyboard, and where the focus must then be; adds the faults to `faults`."""
    def held_discogs_search():
        e2e.fake_rules(control, [{"path": "/releases/3", "hold_file": hold}])
        focus(p, "//form//button[@type='submit' and normalize-space()='Buscar']")
        key(p, ENTER)
        p.wait("the held request", lambda: "/releases/3" in [r["path"] for r in xtools.read_log(fake_log)])

    def cancel():
        key(p, ENTER)
        e2e.let_go(hold)
        p.wait("the cancelled end", lambda: (e2e.end_text(p) or "").startswith("Búsqueda cancelada."))
        os.remove(control)

    def catalog_search():
        e2e.set_source(p, "catalog")
        p.fill("#f-year_start", "1990")
        p.fill("#f-year_end", "1999")
        focus(p, "//form//button[@type='submit' and normalize-space()='Buscar']")
        key(p, ENTER)
        p.wait("the catalogue search's end",
               lambda: "Se recorrió todo el catálogo local" in (e2e.end_text(p) or ""), limit=60)

    def styles():
        focus(p, "//button[normalize-space()='Estilos' and contains(@aria-label, 'Club Compilation')]")
        key(p, ENTER)
        p.wait("the row's styles", lambda: p.text_of("[data-testid=row-styles]") == "Punk")
        p.shot("k02-row-styles")

    def saved_page():
        insert_saved(cache, user_id)
        p.nav("Guardadas", "/favorites/")
        p.wait("the saved searches", lambda: len(p.s.find_all("[data-testid=saved-row]")) == 2)
        focus(p, "//tr[@data-key='saved-1']//button[contains(@class, 'star')]")
        key(p, SPACE)

    def row_button(label, row="saved-1", k=ENTER):
        def act():
            focus(p, f"//tr[@data-key='{row}']//button[normalize-space()='{label}']")
            key(p, k)
        return act

    def bandcamp_resume():
        faults.extend(radio_ring(p, "discogs", ARROW_RIGHT, "bandcamp", "the saved page's source"))
        p.wait("the saved Bandcamp search", lambda: p.s.find_xpath("//tr[@data-key='saved-bc']"))
        row_button("Reanudar", "saved-bc")()
        p.wait("the Bandcamp page", lambda: p.path() == "/bandcamp/")

    confirm = '@saved-1'
    steps = [
        ("Buscar, while the search runs", held_discogs_search, 'button "Cancelar búsqueda"'),
        ("Cancelar búsqueda, once the search ended", cancel, 'button "Buscar"'),
        ("Buscar, once the search ended by itself", catalog_search, 'button "Buscar"'),
        ("a row's Estilos", styles, 'span "Punk"'),
        ("Escape on the row's styles", lambda: key(p, ESCAPE), 'button "Consultar estilos en Discogs: Club Compilation"'),
        ("☆ with Space", saved_page, f'button "Quitar de favoritas: Uno" {confirm}'),
        ("Ver", row_button("Ver"), 'button "Cerrar"'),
        ("Cerrar", lambda: key(p, ENTER), f'button "Ver" {confirm}'),
        ("Borrar", row_button("Borrar"), f'button "Confirmar borrado" {confirm}'),
        ("Escape on the confirmation", lambda: key(p, ESCAPE), f'button "Borrar" {confirm}'),
        ("No", lambda: (row_button("Borrar")(), key(p, TAB), key(p, ENTER)), f'button "Borrar" {confirm}'),
        ("Confirmar borrado", lambda: (row_button("Borrar")(), key(p, ENTER)), 'button "Marcar como favorita: Dos" @saved-2'),
        ("Reanudar", bandcamp_resume, 'button "Reanudar búsqueda"'),
    ]
    for what, act, expected in steps:
        act()
        expect_focus(p, faults, what, expected)


SCROLLED = "return document.querySelector('main').scrollTop"


def scroll_keys(p, faults):
    """The content scrolls by keyboard with the focus on <body> or on a top-bar link, as a page
    does: the top bar stays, so the content is its own scrolling box."""
    p.nav("Ajustes", "/settings/")
    bottom = p.js("const m = document.querySelector('main'); return m.scrollHeight - m.clientHeight")
    assert bottom > 100, f"the settings page fits the window ({bottom} px to scroll): nothing to try"
    p.js("document.activeElement.blur()")
    for k, what, check in [(PAGE_DOWN, "Page Down on <body>", lambda y: y > 100), (HOME, "Home", lambda y: y == 0),
                           (SPACE, "Space on <body>", lambda y: y > 100), (END, "End", lambda y: y >= bottom - 1)]:
        key(p, k)
        try:
            p.wait(what, lambda: check(p.js(SCROLLED)), limit=3)
        except Exception:  # noqa: BLE001 - one fault among the others of the run
            faults.append(f"{what} left the content at {p.js(SCROLLED)} of {bottom} px")
    p.js("document.querySelector('main').scrollTop = 0")
    focus(p, "//header//nav//a[normalize-space()='Ajustes']")
    key(p, ARROW_DOWN)
    try:
        p.wait("Arrow Down on a top-bar link", lambda: p.js(SCROLLED) > 0, limit=3)
    except Exception:  # noqa: BLE001
        faults.append("Arrow Down on a top-bar link scrolled nothing")
    p.nav("Buscar", "/search/")


# Each field, what is typed into it and what the form says beside it; one submit for all.
STYLES = "".join(f"estilo {i}{ENTER}" for i in range(51))
REFUSED = [
    ("f-year_start", "-5", "Escribe un año entre 0 y 9999"),
    ("f-year_end", "99999999999", "Escribe un año entre 0 y 9999"),
    ("f-have_min", "-10", "No puede ser negativo"),
    ("f-precio_minimo", "-3", "No puede ser negativo"),
    ("f-precio_maximo", "1e3", "Escribe un número con cifras y, si hace falta, coma decimal (por ejemplo 12,50)"),
    ("f-tope_resultados", "-1", "No puede ser negativo"),
    ("f-styles", STYLES, "Como mucho 50 estilos"),
]


def refused_values(p):
    p.nav("Buscar", "/search/")
    e2e.reset_filters(p)
    for field, text, _ in REFUSED:
        p.fill(f"#{field}", text)
    p.s.click(e2e.form_button(p, "Buscar"))
    p.expect("the first wrong field focused", lambda: p.js("return document.activeElement.id"), "f-year_start")
    said = p.js("return arguments[0].map((id) => { const e = document.getElementById(id);"
                " const d = document.getElementById(e.getAttribute('aria-describedby') || '');"
                " return [e.getAttribute('aria-invalid'), d && d.textContent]; })", [f for f, _, _ in REFUSED])
    assert said == [["true", m] for _, _, m in REFUSED], said
    summary = p.text_of("[data-testid=filter-errors]")
    assert summary == f"Revisa los filtros: hay {len(REFUSED)} campos con un valor no válido.", summary
    p.shot("k04-refused-values")
    e2e.reset_filters(p)


def inner(a):
    e2e.fresh_out(a)
    work = os.environ["TOVENAL_E2E_WORK"]
    home = os.environ["HOME"]
    cache = os.path.join(home, ".local", "share", "com.tovenal.desktop", "search_cache.db")
    pg_dsn = os.environ.get("TOVENAL_TEST_PG_DSN")
    if not pg_dsn:
        print("no test catalogue (run under tests/with-services.sh); skipping")
        sys.exit(xtools.SKIP)
    fake_dir = tempfile.mkdtemp(dir=work)
    fake, control, fake_log = e2e.start_fake_discogs(a.fake, fake_dir, {"pages": [[1, 2, 3], [4, 5]]}, 600)
    try:
        port = int(fake.stdout.readline())
        env = dict(os.environ, TOVENAL_DISCOGS_API_URL=f"http://127.0.0.1:{port}",
                   TOVENAL_TEST_PAUSE_LOG=os.path.join(work, "pauses"))
        with Driver(os.path.join(work, "webdriver.log"), env=env) as driver:
            p = e2e.start_program(driver, a)
            pid = e2e.find_program(driver)
            e2e.resize(p, pid, *e2e.MIN_SIZE)
            # A new profile by keyboard: the search page it leads to starts at its first filter.
            p.load("/login/")
            p.fill("#profile-name", "Teclado")
            key(p, ENTER)
            p.wait("the search page", lambda: p.path() == "/search/")
            faults = []
            expect_focus(p, faults, "creating a profile", 'input#f-year_start ""')
            user_id = p.js("return localStorage.getItem('tovenal.activeProfile')")
            e2e.save_secrets(p, pg_dsn + " password=" + e2e.DSN_PASSWORD)
            p.nav("Buscar", "/search/")
            faults += radio_ring(p, "source-catalog", ARROW_DOWN, "discogs", "Fuente")
            p.shot("k01-search-radio")
            scroll_keys(p, faults)
            focus_table(p, faults, fake_log, control, os.path.join(fake_dir, "go"), cache, user_id)
            p.shot("k03-bandcamp-resume")
            assert not faults, "\n".join(faults)
            refused_values(p)
            e2e.stop_program(p, lambda: not e2e.alive(pid))
        assert not e2e.FAULTS, "what the pages show is wrong:\n" + "\n".join(e2e.FAULTS)
    except BaseException:
        e2e.failure_shot()
        raise
    finally:
        xtools.stop(fake)
    print(f"keyboard test passed; screenshots in {a.out}")


def main():
    e2e.run(inner, __file__)


if __name__ == "__main__":
    main()
