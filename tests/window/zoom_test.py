"""Page zoom by keyboard in the real window: Ctrl with plus, = or the keypad's plus zooms in one
step, Ctrl with minus or the keypad's minus zooms out one, Ctrl+0 goes back to 100 %; a plus
typed without Ctrl stays text. The level holds across navigations and across the interface's
restart after its web process died. The level is read back as the page's width in CSS pixels."""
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

CONTROL, KP_ADD, KP_SUBTRACT, KP_0 = "\ue009", "\ue025", "\ue027", "\ue01a"

# Each press and the level it leaves, from 100 %.
PRESSES = [("+", 1.1), ("=", 1.25), (KP_ADD, 1.5), ("-", 1.25), (KP_SUBTRACT, 1.1), ("0", 1.0),
           (KP_SUBTRACT, 0.9), (KP_0, 1.0), ("+", 1.1), ("+", 1.25), ("+", 1.5)]


def ctrl(p, key):
    p.s.call("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": [
        {"type": "keyDown", "value": CONTROL}, {"type": "keyDown", "value": key}, {"type": "keyUp", "value": key},
        {"type": "keyUp", "value": CONTROL}]}]})


def expect_level(p, base, level, what):
    """The page as wide, in CSS pixels, as the window at `level`."""
    want = round(base / level)
    try:
        xtools.wait_for(what, lambda: abs(p.js("return innerWidth") - want) <= 1, limit=10)
    except AssertionError:
        raise AssertionError(f"{what}: the page is {p.js('return innerWidth')} px wide, at {level:.0%} it is "
                             f"{want} px") from None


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
                p.load("/login/")
                base = p.js("return innerWidth")
                p.fill("#profile-name", "+")
                expect_level(p, base, 1.0, "a plus typed into a field")
                assert p.js("return document.getElementById('profile-name').value") == "+"
                for key, level in PRESSES:
                    ctrl(p, key)
                    expect_level(p, base, level, f"Ctrl with {key!r}")
                p.load("/settings/")
                expect_level(p, base, 1.5, "a new page loaded")
                p.nav("Buscar", "/search/")
                expect_level(p, base, 1.5, "a link followed")
                p.shot("zoom-150", checked=False)
                before = web_processes(pid)
                assert before, "no web process under the program"
                for wp in before:
                    os.kill(wp, signal.SIGKILL)
                xtools.wait_for("the interface loaded again", lambda: (
                    set(web_processes(pid)) - set(before) and
                    p.js("return document.readyState === 'complete' && !!document.querySelector('h1')")), limit=60)
                expect_level(p, base, 1.5, "the interface's restart")
                ctrl(p, "0")
                expect_level(p, base, 1.0, "Ctrl+0 after the restart")
            except BaseException:
                p.shot("zoom-failure", checked=False)
                raise
            finally:
                p.s.end()
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("zoom test passed")


if __name__ == "__main__":
    main()
