"""The window on laptop screens smaller than its configured size: on an X screen of its own
(1366x768, then 1280x720) with a window manager, the whole window, its frame included, lies on
the screen, and its minimum size lets it stay there. A screenshot of each screen is kept."""
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(__file__))
import xtools  # noqa: E402

SCREENS = [(1366, 768), (1280, 720)]


def on_screen(a, width, height):
    os.makedirs(a.out, exist_ok=True)
    with xtools.WindowManager(), xtools.Program([a.tovenal]) as prog:
        wid = xtools.wait_for("the window", lambda: xtools.find_window(prog.proc.pid))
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
        shot = os.path.join(a.out, f"window-{width}x{height}.png")

        def page_drawn():
            subprocess.run(["import", "-window", "root", shot], check=True)
            # Below the title bar: more than the page's background colour.
            inside = xtools.run("convert", shot, "-crop", f"{width}x{height - 60}+0+60", "-format", "%k", "info:")
            return int(inside or 0) > 20
        xtools.wait_for("the page drawn in the window", page_drawn)
        assert prog.proc.poll() is None, "the program ended"


def main():
    if "--screen" in sys.argv:
        i = sys.argv.index("--screen")
        width, height = (int(v) for v in sys.argv[i + 1].split("x"))
        del sys.argv[i:i + 2]
        on_screen(xtools.window_test_args(("tovenal", "out")), width, height)
        return
    xtools.window_test_args(("tovenal", "out"))
    if not shutil.which("xvfb-run"):
        print("xvfb-run is missing (scripts/setup-debian.sh installs it); skipping")
        sys.exit(xtools.SKIP)
    for width, height in SCREENS:
        # A display of its own with that screen; the child runs the checks there.
        rc = subprocess.run(["xvfb-run", "-a", "-s", f"-screen 0 {width}x{height}x24", sys.executable,
                             os.path.abspath(__file__), *sys.argv[1:], "--screen", f"{width}x{height}"]).returncode
        if rc != 0:
            sys.exit(rc)
    print("small screen test passed")


if __name__ == "__main__":
    main()
