"""The window on laptop screens smaller than its configured size: on an X screen of its own
(1366x768, 1280x720, then 1024x768, where the window is narrowest, and 1366x768 again with the
desktop's text twice as large) with a window manager, the whole window, its frame included,
lies on the screen, and its minimum size lets it stay there. At that size every page is driven
through WebDriver and measured as the end-to-end test measures it (nothing scrolled sideways,
cut or covered; axe-core's rules), every control of its content can be scrolled into view whole
and uncovered, and with the large text every control reached by Tab stands in view below the
top bar; a profile of an 80-character name and one of a right-to-left name on the login page.
A screenshot of the screen and of every page is kept."""
import json
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(__file__))
import e2e_test  # noqa: E402
import page_checks  # noqa: E402
import xtools  # noqa: E402
from webdriver import ELEMENT, Driver  # noqa: E402

# Width, height and the desktop's text scale (GDK_DPI_SCALE), which the page takes as its zoom.
SCREENS = [(1366, 768, 1), (1280, 720, 1), (1024, 768, 1), (1366, 768, 2)]

# 78 letters and 2 emoji: 80 characters, 82 UTF-16 units.
LONG_NAME = "Colección de discos de jazz, soul y bossa nova de la abuela Pilar y su vecina \U0001F3B7\U0001F3B6"
# Digits first and a stop last: shown without isolation, they land on the wrong side of the
# Hebrew words and of the closing quote.
RTL_NAME = "12 תקליטים ישנים!"

PAGES = [("/search/", "search"), ("/favorites/", "favorites"), ("/sellers/", "sellers"), ("/bandcamp/", "bandcamp"),
         ("/trusted-raters/", "trusted-raters"), ("/listened/", "listened"), ("/metrics/", "metrics"),
         ("/chat/", "chat"), ("/referral/", "referral"), ("/settings/", "settings"),
         ("/reset-password/", "reset-password"), ("/404/", "not-found"), ("/login/", "login")]


def window_fits(pid, width, height):
    wid = xtools.wait_for("the window", lambda: xtools.find_window(pid))
    left, right, top, bottom = xtools.wait_for("the frame", lambda: xtools.frame_extents(wid))

    def outer():
        x, y = xtools.window_position(wid)
        w, h = xtools.window_size(wid)
        return x - left, y - top, x + w + right, y + h + bottom
    try:
        xtools.wait_for("the whole frame on the screen", lambda: (
            lambda o: o[0] >= 0 and o[1] >= 0 and o[2] <= width and o[3] <= height)(outer()), limit=20)
    except AssertionError:
        raise AssertionError(f"the frame {outer()} runs off the {width}x{height} screen") from None
    w, h = xtools.window_size(wid)
    # As large as the screen lets it be, up to the configured size.
    assert w == min(1440, width - left - right) and h == min(960, height - top - bottom), (w, h)
    hints = xtools.run("xprop", "-id", wid, "WM_NORMAL_HINTS")
    want = f"program specified minimum size: {min(1200, w)} by {min(760, h)}"
    assert want in hints, hints
    return w, h


def screen_shot(path, width, height):
    def page_drawn():
        subprocess.run(["import", "-window", "root", path], check=True)
        # Below the title bar: more than the page's background colour.
        inside = xtools.run("convert", path, "-crop", f"{width}x{height - 60}+0+60", "-format", "%k", "info:")
        return int(inside or 0) > 20
    xtools.wait_for("the page drawn in the window", page_drawn)


def login_names(p, what):
    """The login page's list: each name on one line, cut with an ellipsis and whole in a title;
    every button inside its card; a name shown as it reads alone, between its « and »."""
    faults = page_checks.name_faults(p, [LONG_NAME, RTL_NAME])
    e2e_test.FAULTS.extend(f"{what} (/login/): {f}" for f in faults)


def pages(p, size, home, large_text):
    # The names are the page's own data: written where the page keeps them, as it does.
    p.load("/login/")
    profiles = [{"id": f"00000000-0000-4000-8000-00000000000{i}", "name": n, "createdAt": 0}
                for i, n in enumerate((LONG_NAME, RTL_NAME))]
    p.js("localStorage.setItem('tovenal.profiles', arguments[0]);"
         " localStorage.setItem('tovenal.activeProfile', arguments[1])", json.dumps(profiles), profiles[0]["id"])
    # A saved search of the profile, open on its page: a long table below the list.
    e2e_test.insert_saved_search(os.path.join(home, ".local", "share", "com.tovenal.desktop",
                                              "search_cache.db"), profiles[0]["id"])
    for path, name in PAGES:
        p.load(path)
        p.shot(f"{size}-{name}")
        found = page_checks.reach_faults(p)
        if large_text:
            found += page_checks.tab_faults(p)[1]
        e2e_test.FAULTS.extend(f"{size}-{name} ({path}): {f}" for f in found)
        if path == "/favorites/":
            # By keyboard: with the page zoomed by the large text, the driver's clicks land off target.
            ver = p.one("//tr[@data-testid='saved-row']//button[normalize-space()='Ver']")
            p.js("arguments[0].focus()", {ELEMENT: ver})
            page_checks.press(p, "\ue007")
            p.wait("the saved search's rows", lambda: e2e_test.row_titles(p) == ["Guardada Uno", "Guardada Dos"])
            p.shot(f"{size}-favorites-detail")
    login_names(p, f"{size}-login")


def on_screen(a, width, height, scale):
    os.makedirs(a.out, exist_ok=True)
    size = f"{width}x{height}" + (f"-text{scale:g}x" if scale != 1 else "")
    work = tempfile.mkdtemp(prefix="tovenal-small-")
    try:
        # A HOME of its own: the profiles written here stay out of the other tests' window.
        env = dict(os.environ, HOME=work, GDK_DPI_SCALE=f"{scale:g}")
        with xtools.WindowManager(), Driver(os.path.join(work, "webdriver.log"), env=env) as driver:
            p = e2e_test.start_program(driver, a)
            try:
                pid = e2e_test.find_program(driver)
                window_fits(pid, width, height)
                screen_shot(os.path.join(a.out, f"window-{size}.png"), width, height)
                pages(p, size, work, scale != 1)
            except BaseException:
                p.shot(f"{size}-failure", checked=False)
                raise
            finally:
                p.s.end()
        assert not e2e_test.FAULTS, f"what the pages show at {size} is wrong:\n" + "\n".join(e2e_test.FAULTS)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    if "--screen" in sys.argv:
        i = sys.argv.index("--screen")
        width, height, scale = sys.argv[i + 1:i + 4]
        del sys.argv[i:i + 4]
        on_screen(xtools.window_test_args(("tovenal", "out")), int(width), int(height), float(scale))
        return
    xtools.window_test_args(("tovenal", "out"))
    for tool in ("xvfb-run", "WebKitWebDriver"):
        if not shutil.which(tool):
            print(f"{tool} is missing (scripts/setup-debian.sh installs it); skipping")
            sys.exit(xtools.SKIP)
    failed = 0
    for width, height, scale in SCREENS:
        # A display of its own with that screen; the child runs the checks there.
        rc = subprocess.run(["xvfb-run", "-a", "-s", f"-screen 0 {width}x{height}x24", sys.executable,
                             os.path.abspath(__file__), *sys.argv[1:], "--screen", str(width), str(height),
                             str(scale)]).returncode
        failed = failed or rc
    if failed:
        sys.exit(failed)
    print("small screen test passed")


if __name__ == "__main__":
    main()
