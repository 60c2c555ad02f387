"""Events into the real web view: bursts from a task thread arrive whole and in order, before the
reply that follows them; when the page stops taking events the emitter waits (the queue is
bounded) and closing the window lets it go, so the program ends. The probe program's fixture
page (events/) runs the bursts and then holds its thread in a dialog."""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
import xtools  # noqa: E402

FLOOD_EVENTS = 200000  # of about 1 KB each: far more than the window may hold queued


def flooded(prog):
    counts = [int(line.split()[1]) for line in prog.lines() if line.startswith("flood ")]
    return counts[-1] if counts else -1


def settled(read):
    """A probe for wait_for: [the value of `read()`] once it has stayed the same for a second."""
    seen = {"value": None, "since": 0.0}

    def probe():
        now, value = time.monotonic(), read()
        if value != seen["value"]:
            seen.update(value=value, since=now)
            return None
        return [value] if now - seen["since"] >= 1.0 else None
    return probe


def main():
    a = xtools.window_test_args(("probe", "out"))

    with xtools.WindowManager(), xtools.Program([a.probe], env={"TOVENAL_PROBE_PAGE": "/events/"}) as prog:
        bursts = xtools.page_report(prog, "bursts")["bursts"]
        assert [b["replied"] for b in bursts] == [1, 20000, 120, 2], bursts
        for b in bursts:
            assert b["wrong"] == -1 and b["at_reply"] == b["replied"], b

        # The page is held by its dialog from here on. The emitter must come to a stop with about
        # the queue's worth of events out, not run through all of them.
        xtools.page_report(prog, "flooding")
        last = xtools.wait_for("the flood to stop", settled(lambda: flooded(prog)), limit=120)[0]
        assert 0 <= last < FLOOD_EVENTS // 4, last
        assert prog.proc.poll() is None, "the probe ended"

        # The window manager's close, as a person closes it: the waiting emitter goes on, the
        # probe joins it and ends.
        wid = xtools.wait_for("the window", lambda: xtools.find_window(prog.proc.pid))
        subprocess.run(["xdotool", "windowactivate", "--sync", wid, "key", "alt+F4"], check=True)
        xtools.wait_for("the probe to end", lambda: prog.proc.poll() is not None)
        assert prog.proc.returncode == 0, (prog.proc.returncode, prog.lines("err")[-20:])
        assert flooded(prog) == FLOOD_EVENTS, flooded(prog)
    print("events test passed")


if __name__ == "__main__":
    main()
