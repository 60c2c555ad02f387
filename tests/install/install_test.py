"""`cmake --install` into a prefix of its own: exactly the files of a desktop program, entry and
AppStream data that their validators pass, a headless program that answers, and a window that
starts from the entry's Exec line and shows its first page, all from the prefix alone."""
import argparse
import configparser
import os
import re
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "window"))
import xtools  # noqa: E402

APP = "com.tovenal.desktop"
ICON_SIZES = (16, 24, 32, 48, 64, 128, 256)


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", path
    return struct.unpack(">II", head[16:24])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cmake", required=True)
    ap.add_argument("--build", required=True)
    ap.add_argument("--source", required=True)
    ap.add_argument("--out", required=True)
    a = ap.parse_args()
    os.makedirs(a.out, exist_ok=True)
    prefix = tempfile.mkdtemp(prefix="tovenal-prefix.")
    try:
        check_prefix(a, prefix)
    finally:
        shutil.rmtree(prefix, ignore_errors=True)
    print("install test passed")


def check_prefix(a, prefix):
    subprocess.run([a.cmake, "--install", a.build, "--prefix", prefix], check=True, stdout=subprocess.DEVNULL)
    share = os.path.join(prefix, "share")
    desktop = os.path.join(share, "applications", APP + ".desktop")
    metainfo = os.path.join(share, "metainfo", APP + ".metainfo.xml")
    icons = {size: os.path.join(share, "icons", "hicolor", f"{size}x{size}", "apps", APP + ".png")
             for size in ICON_SIZES}
    indexes = os.path.join(share, "tovenal", "catalog_indexes.sql")
    programs = [os.path.join(prefix, "bin", name) for name in ("tovenal", "tovenal-headless")]
    installed = {os.path.join(d, f) for d, _, files in os.walk(prefix) for f in files}
    assert installed == {desktop, metainfo, indexes, *icons.values(), *programs}, sorted(installed)
    for p in programs:
        assert os.access(p, os.X_OK), p
    for size, path in icons.items():
        assert png_size(path) == (size, size), (path, png_size(path))
    with open(indexes) as f, open(os.path.join(a.source, "sql", "catalog_indexes.sql")) as g:
        assert f.read() == g.read()

    for tool in (["desktop-file-validate", desktop], ["appstreamcli", "validate", "--no-net", metainfo]):
        r = subprocess.run(tool, capture_output=True, text=True)
        assert r.returncode == 0, (tool, r.stdout, r.stderr)
    entry = configparser.ConfigParser(interpolation=None)
    entry.optionxform = str
    entry.read(desktop, encoding="utf-8")
    entry = entry["Desktop Entry"]
    assert (entry["Name"], entry["Icon"]) == ("Tovenal", APP), dict(entry)
    component = ET.parse(metainfo).getroot()
    assert component.findtext("id") == APP
    assert component.findtext("launchable") == APP + ".desktop"
    assert [r.get("version") for r in component.iter("release")] == ["0.1.16"]

    home = tempfile.mkdtemp(prefix="tovenal-installed.")
    try:
        env = dict(os.environ, XDG_DATA_HOME=home, PATH=os.path.join(prefix, "bin") + os.pathsep + os.environ["PATH"])
        r = subprocess.run([programs[1]], input='{"id":1,"cmd":"get_device_id","args":{}}\n', capture_output=True,
                           text=True, env=env, cwd=home, timeout=60)
        assert r.returncode == 0 and re.fullmatch(r'\{"id":1,"ok":"[0-9a-f-]{36}"\}\n', r.stdout), (r.stdout, r.stderr)
        check_window(a, entry, env, home)
    finally:
        shutil.rmtree(home, ignore_errors=True)


def check_window(a, entry, env, cwd):
    xtools.need_display()
    # Field codes (%U and the like) stand for files handed over; the menu starts it with none.
    argv = [arg for arg in shlex.split(entry["Exec"]) if not re.fullmatch(r"%[a-zA-Z]", arg)]
    env = dict(env, TOVENAL_TRACE_STARTUP="1")
    with xtools.WindowManager(), xtools.Program(argv, env=env) as prog:
        wid = xtools.wait_for("the window", lambda: xtools.find_window(prog.proc.pid))
        # The desktop groups the window with its entry by the first name of its class.
        wm_class = xtools.run("xprop", "-id", wid, "WM_CLASS")
        assert re.search(r'= "%s",' % re.escape(entry["StartupWMClass"]), wm_class), wm_class
        xtools.wait_for("the first paint of the page",
                        lambda: any(line.startswith("tovenal: first paint at") for line in prog.lines("err")))
        shot = os.path.join(a.out, "installed.png")

        def painted():
            subprocess.run(["import", "-window", wid, shot], check=True)
            colours = subprocess.run(["identify", "-format", "%k", shot], capture_output=True, text=True).stdout
            return int(colours or 0) > 16
        xtools.wait_for("the page drawn in the window", painted, step=0.5)
        assert not any("cannot load" in line for line in prog.lines("err")), prog.lines("err")
        assert prog.proc.poll() is None, "the program ended"


if __name__ == "__main__":
    main()
