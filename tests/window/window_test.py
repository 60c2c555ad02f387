"""The program's own window under X: it opens as "main" at 1440x960 titled "TOVENAL", grows
freely, and refuses to shrink below 1200x760. A screenshot of the screen is kept."""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(__file__))
import xtools  # noqa: E402


def main():
    a = xtools.window_test_args(("tovenal", "out"))
    os.makedirs(a.out, exist_ok=True)

    with xtools.WindowManager(), xtools.Program([a.tovenal]) as prog:
        wid = xtools.wait_for("the window", lambda: xtools.find_window(prog.proc.pid))
        title = xtools.wait_for('the title "TOVENAL"',
                                lambda: xtools.window_title(wid) if xtools.window_title(wid) == "TOVENAL" else None)
        assert title == "TOVENAL"
        assert xtools.window_size(wid) == (1440, 960), xtools.window_size(wid)

        hints = xtools.run("xprop", "-id", wid, "WM_NORMAL_HINTS")
        assert "program specified minimum size: 1200 by 760" in hints, hints
        assert "maximum size" not in hints, hints
        decorated = xtools.run("xprop", "-id", wid, "_NET_FRAME_EXTENTS")
        assert "_NET_FRAME_EXTENTS(CARDINAL) = " in decorated and "0, 0, 0, 0" not in decorated, decorated

        shot = os.path.join(a.out, "window.png")
        subprocess.run(["import", "-window", "root", shot], check=True)
        geometry = subprocess.run(["identify", "-format", "%w %h", shot], capture_output=True, text=True).stdout
        assert geometry.split() == ["1600", "1000"], geometry

        # Shrinking below the minimum is refused. The window manager answers requests in order,
        # so once the move sent after the shrink shows, the shrink has been answered too.
        for width, height in ((800, 600), (1199, 900), (1300, 759)):
            before = xtools.window_position(wid)
            subprocess.run(["xdotool", "windowsize", wid, str(width), str(height)], check=True)
            subprocess.run(["xdotool", "windowmove", wid, str(before[0] + 7), str(before[1] + 5)], check=True)
            xtools.wait_for("the move after the shrink", lambda: xtools.window_position(wid) != before)
            w, h = xtools.window_size(wid)
            assert w >= 1200 and h >= 760, ((width, height), (w, h))

        # Down to the minimum, and beyond the first size: both allowed.
        for width, height in ((1200, 760), (1520, 940)):
            subprocess.run(["xdotool", "windowsize", wid, str(width), str(height)], check=True)
            xtools.wait_for(f"the resize to {width}x{height}", lambda: xtools.window_size(wid) == (width, height))
        assert prog.proc.poll() is None, "the program ended"
    print("window test passed")


if __name__ == "__main__":
    main()
