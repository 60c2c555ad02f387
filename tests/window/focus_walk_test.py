"""Every page by keyboard, every button of it pressed: the walk finds the buttons a page shows
(and those its actions bring), presses each with Enter as a person does, and after each press
the focus must stand on a control that exists and takes it, never on <body>, a removed control
or a disabled one. A confirmation (a group of buttons an action opens) is closed by Escape with
the focus back on its opener, then answered with each of its buttons. Buttons that remove or end
something go after the others, so that what they take away has been tried first.

It runs in a HOME and a Secret Service of its own, as e2e_test.py does, with the fakes of
tests/fakes behind the page and the test catalogue of tests/with-services.sh."""
import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(__file__))
import e2e_test as e2e  # noqa: E402
import keyboard_test as kb  # noqa: E402
import xtools  # noqa: E402
from webdriver import ELEMENT, Driver, WebDriverError  # noqa: E402

# The buttons a person can reach now, outside the top bar: each with a name that stays the same
# while the page changes (its section and its label), whether it removes or ends something, and
# the confirmation it belongs to.
BUTTONS = """
const shown = (e) => e.getClientRects().length > 0 && getComputedStyle(e).visibility !== 'hidden';
const label = (e) => (e.getAttribute('aria-label') || e.textContent || '').trim().replace(/\\s+/g, ' ');
const where = (b) => {
  const s = b.closest('section[aria-labelledby], section[aria-label], aside, [data-testid]');
  return s ? (s.getAttribute('aria-labelledby') || s.getAttribute('aria-label') || s.dataset.testid || 'aside') : '';
};
return Array.from(document.querySelectorAll('button')).filter((b) => !b.disabled && shown(b) && !b.closest('header'))
  .map((b) => ({key: where(b) + ' | ' + label(b), el: b,
                last: b.classList.contains('danger') || /^(Quitar|Olvidar|Vaciar|Borrar)\\b/.test(label(b)),
                group: b.closest('[role=group]') ? label(b.closest('[role=group]')) : null}));
"""

# Where the focus is, and whether a person can go on from there with the page at rest.
FOCUS = """
const e = document.activeElement;
if (!e || e === document.body) return ['<body>', false];
const row = e.closest('[data-key]');
const place = e.tagName.toLowerCase() + (e.id ? '#' + e.id : '') + ' "' +
  (e.getAttribute('aria-label') || e.textContent || '').trim().slice(0, 60) + '"' + (row ? ' @' + row.dataset.key : '');
const wrong = !e.isConnected ? 'gone' : e.disabled ? 'disabled' : !e.getClientRects().length ? 'hidden' : '';
const busy = Array.from(document.querySelectorAll('.spinner')).some((s) => s.getClientRects().length > 0);
return [place + (wrong ? ' (' + wrong + ')' : ''), !wrong && !busy];
"""

GROUPS = ("return Array.from(document.querySelectorAll('[role=group]')).filter((g) => g.querySelector('button'))"
          ".map((g) => (g.getAttribute('aria-label') || '').trim())")


def settled(p, limit=30.0):
    """Waits for the page to come to rest after an action: nothing busy and the focus unmoved on
    a sound place for a second. Returns where the focus is and whether that place is sound."""
    seen = []

    def still():
        try:
            now = p.js(FOCUS)
        except WebDriverError:
            return False  # the page is changing under the probe
        seen.append(now)
        return len(seen) >= 5 and all(x == now and x[1] for x in seen[-5:])
    try:
        xtools.wait_for("the page at rest", still, limit=limit, step=0.2)
    except AssertionError:
        pass
    return seen[-1] if seen else ["<nothing>", False]


def reach(p, el, what):
    """Focuses a button as Tab does; where Shift+Tab and Tab do not come back to it (a radio
    group before it takes the Tab), by script alone."""
    try:
        kb.focus_element(p, el[ELEMENT], what, limit=3)
    except AssertionError:
        p.js("arguments[0].focus()", el)


def buttons(p):
    return p.js(BUTTONS)


def find(p, key):
    return next((b for b in buttons(p) if b["key"] == key), None)


class Walk:
    def __init__(self, p, path, faults):
        self.p, self.path, self.faults = p, path, faults
        self.pressed = []

    def fault(self, text):
        self.faults.append(f"{self.path}: {text}")
        self.p.shot("walk-" + "".join(c if c.isalnum() else "-" for c in text)[:50], checked=False)

    def back(self):
        """Back on the walked page after an action that led elsewhere, by the top bar's link."""
        if self.p.path() == self.path:
            return
        if self.path == "/login/":
            self.p.click("//header//a[@href='/login/' or @href='/login']")
        else:
            self.p.click(f"//header//nav//a[@href='{self.path}' or @href='{self.path.rstrip('/')}']")
        self.p.wait(f"the page {self.path} again", lambda: self.p.path() == self.path)

    def press(self, key, why=""):
        """Presses the button `key` with Enter; True when it was there to press."""
        b = find(self.p, key)
        if not b:
            return False
        reach(self.p, b["el"], key)
        groups = set(self.p.js(GROUPS))
        kb.key(self.p, kb.ENTER)
        self.pressed.append(key)
        at, sound = settled(self.p)
        if not sound:
            self.fault(f"{key}{why}: the focus is on {at}")
        if self.p.path() != self.path:
            self.back()
            return True
        opened = [g for g in self.p.js(GROUPS) if g not in groups]
        if opened:
            self.confirmation(key, opened[0])
        return True

    def confirmation(self, opener, group):
        """Escape closes the confirmation `group` that `opener` opened, with the focus back on the
        opener; then each of its answers, those that remove last."""
        kb.key(self.p, kb.ESCAPE)
        at, sound = settled(self.p)
        if group in self.p.js(GROUPS):
            self.fault(f"Escape left the confirmation {group!r} of {opener} open")
            return
        mine = find(self.p, opener)
        if not sound or not mine or not self.p.js("return document.activeElement === arguments[0]", mine["el"]):
            self.fault(f"Escape on the confirmation of {opener}: the focus is on {at}")
        answers = sorted((b for b in self.reopen(opener, group) if b["group"] == group), key=lambda b: b["last"])
        for i, b in enumerate(answers):
            if i and not self.reopen(opener, group):
                return
            self.press(b["key"], f" (answering {opener})")

    def reopen(self, opener, group):
        if group not in self.p.js(GROUPS):
            mine = find(self.p, opener)
            if not mine:
                return []
            reach(self.p, mine["el"], opener)
            kb.key(self.p, kb.ENTER)
            xtools.wait_for(f"the confirmation of {opener}", lambda: group in self.p.js(GROUPS), limit=10)
        return buttons(self.p)

    def run(self, limit=150):
        done = set()
        for _ in range(limit):
            todo = [b for b in buttons(self.p) if b["key"] not in done and not b["group"]]
            if not todo:
                return
            b = next((b for b in todo if not b["last"]), todo[0])
            done.add(b["key"])
            self.press(b["key"])
        self.fault(f"more than {limit} buttons: {sorted(done)}")


def walk(p, faults, path, prepare=None):
    """Every button of the page at `path`; returns the names of those pressed."""
    if path == "/login/":
        p.click("//header//a[@href='/login/' or @href='/login']")
        p.wait("the profile page", lambda: p.path() == path)
    else:
        p.nav(next(label for label, href in PAGES if href == path), path)
    if prepare:
        prepare()
    w = Walk(p, path, faults)
    w.run()
    p.shot("walk-" + path.strip("/").replace("/", "-"))
    return w.pressed


# The top bar's sections, each walked.
PAGES = [("Buscar", "/search/"), ("Guardadas", "/favorites/"), ("Vendedores", "/sellers/"),
         ("Bandcamp", "/bandcamp/"), ("Valoradores", "/trusted-raters/"), ("Escuchados", "/listened/"),
         ("Métricas", "/metrics/"), ("Chat", "/chat/"), ("Invitaciones", "/referral/"), ("Ajustes", "/settings/")]


def seller_refresh(p, faults, control, hold, fake_log):
    """Enter in the seller's name starts the refresh and takes the focus to its Cancelar; once
    cancelled, the focus is on the start again."""
    e2e.fake_rules(control, [{"path": "/users/tienda/inventory", "query": {"page": "2"}, "hold_file": hold}])
    p.nav("Vendedores", "/sellers/")
    p.fill("#seller-name", "tienda")
    kb.key(p, kb.ENTER)
    p.wait("the held second page", lambda: any(r["path"] == "/users/tienda/inventory" and ["page", "2"] in r["query"]
                                               for r in xtools.read_log(fake_log)))
    kb.expect_focus(p, faults, "Enter in the seller's name", 'button "Cancelar"')
    kb.focus(p, "//button[@data-testid='seller-cancel' or normalize-space()='Cancelar']")
    kb.key(p, kb.ENTER)
    e2e.let_go(hold)
    p.wait("the cancelled refresh", lambda: (e2e.end_text(p) or "").startswith("Actualización cancelada"))
    os.remove(control)
    kb.expect_focus(p, faults, "the seller's Cancelar", 'button "Actualizar inventario"')


def inner(a):
    e2e.fresh_out(a)
    work = os.environ["TOVENAL_E2E_WORK"]
    home = os.environ["HOME"]
    cache = os.path.join(home, ".local", "share", "com.tovenal.desktop", "search_cache.db")
    pg_dsn = os.environ.get("TOVENAL_TEST_PG_DSN")
    if not pg_dsn:
        print("no test catalogue (run under tests/with-services.sh); skipping")
        sys.exit(xtools.SKIP)
    fakes = os.path.dirname(a.fake)
    d = tempfile.mkdtemp(dir=work)
    files = {n: os.path.join(d, n) for n in ("scenario.json", "control.json", "requests.jsonl", "bandcamp.json",
                                              "bandcamp.jsonl", "cert.pem", "key.pem", "updates.json", "updates.jsonl")}
    with open(files["scenario.json"], "w") as f:
        json.dump({"pages": [[1, 2, 3], [4, 5]], "ratings": {"6": {"luis": 4}},
                   "sellers": {"tienda": {"pages": [[1, 2], [3]]}}}, f)
    with open(files["bandcamp.json"], "w") as f:
        json.dump({"generate": {"count": 3, "per_page": 60, "result_count": 3}}, f)
    # An offer whose installer cannot be verified: "Sí, instalar" is answered with an error.
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
                    "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", files["key.pem"], "-out", files["cert.pem"]],
                   check=True, capture_output=True)
    with open(files["updates.json"], "w") as f:
        json.dump({"rules": [{"path": "/updates/latest.json", "body": {
            "version": "0.2.0", "notes": "Notas de la 0.2.0",
            "platforms": {"linux-x86_64": {"url": "{base}/files/tovenal-0.2.0", "signature": "unused"}}}}]}, f)
    servers = [subprocess.Popen([sys.executable, *argv, "--timeout", "600"], stdout=subprocess.PIPE, text=True) for argv in (
        [a.fake, "--scenario", files["scenario.json"], "--control", files["control.json"], "--log", files["requests.jsonl"]],
        [os.path.join(fakes, "fake_bandcamp.py"), "--scenario", files["bandcamp.json"], "--log", files["bandcamp.jsonl"]],
        [os.path.join(fakes, "fake_update_server.py"), "--scenario", files["updates.json"], "--log", files["updates.jsonl"],
         "--cert", files["cert.pem"], "--key", files["key.pem"]])]
    try:
        discogs, bandcamp, updates = (int(s.stdout.readline()) for s in servers)
        env = dict(os.environ, TOVENAL_DISCOGS_API_URL=f"http://127.0.0.1:{discogs}",
                   TOVENAL_BANDCAMP_URL=f"http://127.0.0.1:{bandcamp}",
                   TOVENAL_UPDATER_ENDPOINTS=f"https://127.0.0.1:{updates}/updates/latest.json",
                   TOVENAL_CA_FILE=files["cert.pem"], TOVENAL_TEST_PAUSE_LOG=os.path.join(work, "pauses"))
        with Driver(os.path.join(work, "webdriver.log"), env=env) as driver:
            p = e2e.start_program(driver, a)
            pid = e2e.find_program(driver)
            e2e.resize(p, pid, *e2e.MIN_SIZE)
            for name in ("Otro", "Teclado"):
                p.load("/login/")
                p.fill("#profile-name", name)
                kb.key(p, kb.ENTER)
                p.wait("the search page", lambda: p.path() == "/search/")
            user_id = p.js("return localStorage.getItem('tovenal.activeProfile')")
            e2e.save_secrets(p, pg_dsn + " password=" + e2e.DSN_PASSWORD)
            faults = []
            seller_refresh(p, faults, files["control.json"], os.path.join(d, "go"), files["requests.jsonl"])

            def search():
                e2e.set_source(p, "catalog")
                p.fill("#f-year_start", "1990")
                p.fill("#f-year_end", "1999")

            def saved():
                kb.insert_saved(cache, user_id)
                p.click("//button[normalize-space()='Actualizar']")
                p.wait("the saved searches", lambda: len(p.s.find_all("[data-testid=saved-row]")) == 2)

            def fill(*fields):
                return lambda: [p.fill(css, text) for css, text in fields]

            pressed = {}
            for path, prepare in [
                ("/search/", search),
                ("/favorites/", saved),
                ("/sellers/", fill(("#seller-name", "tienda"))),
                ("/bandcamp/", fill(("#bandcamp-tags", f"ambient{kb.ENTER}"), ("#bandcamp-tags", f"Deep House{kb.ENTER}"),
                                    ("#bandcamp-max", "3"))),
                ("/trusted-raters/", fill(("#rater-name", "luis"), ("#release-id", "6"))),
                ("/listened/", None), ("/metrics/", None), ("/chat/", None), ("/referral/", None),
                ("/settings/", fill(("#token-input", "walk-token-123456"), ("#remote-address", "http://127.0.0.1:9"),
                                    ("#session-token", "walk-session-1234"))),
                ("/login/", None),
            ]:
                pressed[path] = walk(p, faults, path, prepare)
            p.shot("walk-end")
            with open(os.path.join(a.out, "pressed.json"), "w") as f:
                json.dump(pressed, f, ensure_ascii=False, indent=1)
            # The walk reached what each page's actions bring, not only what a page first shows.
            for path, want in [("/search/", "Exportar CSV"), ("/favorites/", "Confirmar borrado"), ("/favorites/", "Cerrar"),
                               ("/sellers/", "Exportar CSV"), ("/bandcamp/", "Exportar CSV"),
                               ("/bandcamp/", "Quitar ambient"), ("/trusted-raters/", "Quitar luis"),
                               ("/settings/", "Sí, instalar"), ("/settings/", "Olvidar"), ("/login/", "Dejar de usar")]:
                if not any(k.split(" | ")[-1].startswith(want) for k in pressed[path]):
                    faults.append(f"{path}: the walk never pressed {want!r}: {pressed[path]}")
            assert not faults, "\n".join(faults)
            e2e.stop_program(p, lambda: not e2e.alive(pid))
    except BaseException:
        e2e.failure_shot()
        raise
    finally:
        for s in servers:
            xtools.stop(s)
    print(f"focus walk passed; screenshots in {a.out}")


def main():
    e2e.run(inner, __file__)


if __name__ == "__main__":
    main()
