"""Page zoom by keyboard in the real window: Ctrl with plus, = or the keypad's plus zooms in one
step, Ctrl with minus or the keypad's minus zooms out one, Ctrl+0 goes back to 100 %; a plus
typed without Ctrl stays text. The level holds across navigations and across the interface's
restart after its web process died. The keys are pressed on the X server, as a keyboard does;
the level is read back as the page's width in CSS pixels, and across the restart, which ends
the driver's session, as the height of the top bar drawn on the screen."""
import os
import shutil
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(__file__))
import e2e_test  # noqa: E402
import xtools  # noqa: E402
from webdriver import Driver  # noqa: E402

# Each press (X key names) and the level it leaves, from 100 %.
PRESSES = [("ctrl+plus", 1.1), ("ctrl+equal", 1.25), ("ctrl+KP_Add", 1.5), ("ctrl+minus", 1.25),
           ("ctrl+KP_Subtract", 1.1), ("ctrl+0", 1.0), ("ctrl+KP_Subtract", 0.9), ("ctrl+KP_0", 1.0),
           ("ctrl+plus", 1.1), ("ctrl+shift+equal", 1.25), ("ctrl+plus", 1.5), ("ctrl+alt+plus", 1.5)]


def press(wid, key):
    subprocess.run(["xdotool", "windowactivate", "--sync", wid], check=True)
    subprocess.run(["xdotool", "key", "--clearmodifiers", key], check=True)


def expect_level(p, base, level, what):
    """The page as wide, in CSS pixels, as the window at `level`."""
    want = round(base / level)
    try:
        xtools.wait_for(what, lambda: abs(p.js("return innerWidth") - want) <= 1, limit=10)
    except AssertionError:
        raise AssertionError(f"{what}: the page is {p.js('return innerWidth')} px wide, at {level:.0%} it is "
                             f"{want} px") from None


def bar_rows(wid, work):
    """The height in screen pixels of the top bar, the longest run of its colour down the
    window's right edge, where the bar holds no text."""
    shot = os.path.join(work, "window.png")
    subprocess.run(["import", "-window", wid, shot], check=True)
    width = int(xtools.run("identify", "-format", "%w", shot))
    column = xtools.run("convert", shot, "-crop", f"1x2000+{width - 4}+0", "+repage", "-depth", "8", "txt:-")
    longest = run = 0
    for line in column.splitlines()[1:]:
        run = run + 1 if "#1D1B19" in line.upper() else 0
        longest = max(longest, run)
    return longest


def web_processes(pid):
    r = subprocess.run(["pgrep", "-P", str(pid), "WebKitWebProces"], capture_output=True, text=True)
    return [int(x) for x in r.stdout.split()]


def main():
    a = xtools.window_test_args(("tovenal", "out"))
    if not shutil.which("WebKitWebDriver"):
        print("WebKitWebDriver is missing (scripts/setup-debian.sh installs it); skipping")
        sys.exit(xtools.SKIP)
    os.makedirs(a.out, exist_ok=True)
    work = tempfile.mkdtemp(prefix="tovenal-zoom-")
    try:
        env = dict(os.environ, HOME=work)
        with xtools.WindowManager(), Driver(os.path.join(work, "webdriver.log"), env=env) as driver:
            p = e2e_test.start_program(driver, a)
            try:
                pid = e2e_test.find_program(driver)
                wid = xtools.wait_for("the window", lambda: xtools.find_window(pid))
                p.load("/login/")
                # A profile, so that the restarted interface opens on a page with the top bar.
                p.js("localStorage.setItem('tovenal.profiles', JSON.stringify([{id: arguments[0], name: 'Zoom', createdAt: 0}]));"
                     " localStorage.setItem('tovenal.activeProfile', arguments[0])", "00000000-0000-4000-8000-000000000001")
                base = p.js("return innerWidth")
                p.js("document.getElementById('profile-name').focus()")
                press(wid, "plus")
                p.expect("a plus typed into a field", lambda: p.js(
                    "return document.getElementById('profile-name').value"), "+")
                expect_level(p, base, 1.0, "a plus typed into a field")
                for key, level in PRESSES:
                    press(wid, key)
                    expect_level(p, base, level, key)
                p.load("/settings/")
                expect_level(p, base, 1.5, "a new page loaded")
                p.nav("Buscar", "/search/")
                expect_level(p, base, 1.5, "a link followed")
                p.shot("zoom-150", checked=False)
                zoomed = bar_rows(wid, work)
                press(wid, "ctrl+0")
                expect_level(p, base, 1.0, "ctrl+0")
                plain = xtools.wait_for("the bar drawn at 100 %", lambda: (
                    lambda rows: rows if 0 < rows * 1.3 < zoomed else None)(bar_rows(wid, work)), limit=20)
                for _ in range(3):
                    press(wid, "ctrl+plus")
                expect_level(p, base, 1.5, "three steps in again")
                before = web_processes(pid)
                assert before, "no web process under the program"
                for wp in before:
                    os.kill(wp, signal.SIGKILL)
                # The page comes back in a new web process; the driver's session went with the old.
                xtools.wait_for("the interface loaded again", lambda: set(web_processes(pid)) - set(before))
                try:
                    xtools.wait_for("the page drawn at 150 % again", lambda: bar_rows(wid, work) == zoomed)
                except AssertionError:
                    raise AssertionError(f"after the restart the top bar is {bar_rows(wid, work)} px high, "
                                         f"{zoomed} at 150 %, {plain} at 100 %") from None
                press(wid, "ctrl+0")
                xtools.wait_for("Ctrl+0 after the restart", lambda: bar_rows(wid, work) == plain)
            except BaseException:
                subprocess.run(["import", "-window", "root", os.path.join(a.out, "zoom-failure.png")])
                raise
            finally:
                p.s.end()
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("zoom test passed")


if __name__ == "__main__":
    main()
