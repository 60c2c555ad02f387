"""The web process dies under the window: the program says why on its error stream, loads the
interface again (the page comes back and can call the host), tells the person so in Spanish,
and goes on running. A screenshot of the restarted window is kept."""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(__file__))
import xtools  # noqa: E402


def loads(prog):
    return [r for r in xtools.page_reports(prog) if r.get("stage") == "main"]


def main():
    a = xtools.window_test_args(("probe", "out"))
    os.makedirs(a.out, exist_ok=True)

    with xtools.WindowManager(), xtools.Program([a.probe]) as prog:
        xtools.page_report(prog, "main")
        for n in (2, 3):
            prog.send("crash")
            xtools.wait_for(f"page load {n}", lambda: len(loads(prog)) >= n)
            err = prog.lines("err")
            assert sum("the web process ended" in line for line in err) == n - 1, err[-10:]
            assert any("the interface is loaded again" in line for line in err), err[-10:]
            assert prog.proc.poll() is None, "the probe ended"
        # Each page, the restarted ones too, had its long reply whole.
        assert [r["long_echo"] for r in loads(prog)] == ["same"] * 3, [r["long_echo"] for r in loads(prog)]
        # The restarted page still reaches the host.
        prog.send("ping")
        xtools.page_report(prog, "alive")
        subprocess.run(["import", "-window", "root", os.path.join(a.out, "restarted.png")], check=True)
    print("restart test passed")


if __name__ == "__main__":
    main()
