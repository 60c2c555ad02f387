"""`cmake --install` into a prefix of its own: exactly the files of a desktop program, entry and
AppStream data that their validators pass, a headless program that answers, and a window that
starts from the entry's Exec line, shows its first page and takes its icon from the prefix, all
from the prefix alone. Around it, a user's own install made before the test is removed
afterwards by the uninstaller, with nothing of another program."""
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
import time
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


# Files of another program in the folders ours share with it.
OTHERS = ("bin/other", "share/applications/org.example.Other.desktop",
          "share/icons/hicolor/48x48/apps/org.example.Other.png", "share/metainfo/org.example.Other.metainfo.xml")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cmake", required=True)
    ap.add_argument("--build", required=True)
    ap.add_argument("--source", required=True)
    ap.add_argument("--out", required=True)
    a = ap.parse_args()
    os.makedirs(a.out, exist_ok=True)
    # The build folder's list of the last install is the user's: it stays as their install left it.
    build_manifest = os.path.join(a.build, "install_manifest.txt")
    users_build_manifest = None
    if os.path.exists(build_manifest):
        with open(build_manifest, "rb") as f:
            users_build_manifest = f.read()
    user_prefix = tempfile.mkdtemp(prefix="tovenal-user-prefix.")
    prefix = tempfile.mkdtemp(prefix="tovenal-prefix.")
    try:
        for other in OTHERS:
            os.makedirs(os.path.dirname(os.path.join(user_prefix, other)), exist_ok=True)
            with open(os.path.join(user_prefix, other), "w") as f:
                f.write("not ours\n")
        install(a, user_prefix)
        check_prefix(a, prefix)
        check_uninstall(a, prefix, user_prefix)
    finally:
        shutil.rmtree(prefix, ignore_errors=True)
        shutil.rmtree(user_prefix, ignore_errors=True)
        if users_build_manifest is None:
            if os.path.exists(build_manifest):
                os.remove(build_manifest)
        else:
            with open(build_manifest, "wb") as f:
                f.write(users_build_manifest)
    print("install test passed")


def install(a, prefix):
    subprocess.run([a.cmake, "--install", a.build, "--prefix", prefix], check=True, stdout=subprocess.DEVNULL)


def files_under(prefix):
    return {os.path.relpath(os.path.join(d, f), prefix) for d, _, files in os.walk(prefix) for f in files}


def uninstall(script, prefix):
    return subprocess.run(["sh", script, prefix], capture_output=True, text=True, timeout=60)


def check_uninstall(a, prefix, user_prefix):
    script = os.path.join(a.source, "packaging", "uninstall.sh")
    r = uninstall(script, prefix)
    assert r.returncode == 0 and r.stdout == f"Removed 14 files of Tovenal from {prefix}.\n", (r.stdout, r.stderr)
    assert files_under(prefix) == set(), files_under(prefix)
    # The copy in the user's prefix works without the checkout, after everything above.
    r = uninstall(os.path.join(user_prefix, "share", "tovenal", "uninstall.sh"), user_prefix)
    assert r.returncode == 0 and r.stdout == f"Removed 14 files of Tovenal from {user_prefix}.\n", (r.stdout, r.stderr)
    assert files_under(user_prefix) == set(OTHERS), sorted(files_under(user_prefix))
    for shared in ("bin", "share/applications", "share/metainfo", *(f"share/icons/hicolor/{n}x{n}/apps" for n in ICON_SIZES)):
        assert os.path.isdir(os.path.join(user_prefix, shared)), shared
    assert not os.path.exists(os.path.join(user_prefix, "share", "tovenal"))
    r = uninstall(script, user_prefix)
    assert r.returncode != 0 and f"Nothing of Tovenal is installed in {user_prefix}" in r.stderr, (r.stdout, r.stderr)


def check_prefix(a, prefix):
    install(a, prefix)
    share = os.path.join(prefix, "share")
    desktop = os.path.join(share, "applications", APP + ".desktop")
    metainfo = os.path.join(share, "metainfo", APP + ".metainfo.xml")
    icons = {size: os.path.join(share, "icons", "hicolor", f"{size}x{size}", "apps", APP + ".png")
             for size in ICON_SIZES}
    indexes = os.path.join(share, "tovenal", "catalog_indexes.sql")
    uninstaller = os.path.join(share, "tovenal", "uninstall.sh")
    listed = os.path.join(share, "tovenal", "install_manifest.txt")
    programs = [os.path.join(prefix, "bin", name) for name in ("tovenal", "tovenal-headless")]
    installed = {os.path.join(prefix, f) for f in files_under(prefix)}
    assert installed == {desktop, metainfo, indexes, uninstaller, listed, *icons.values(), *programs}, sorted(installed)
    with open(listed) as f:
        assert f.read().splitlines() == sorted(os.path.relpath(p, prefix) for p in installed)
    for p in (*programs, uninstaller):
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
    assert entry["Keywords"] == "discos;vinilo;CD;casete;Discogs;Bandcamp;coleccion;", dict(entry)
    component = ET.parse(metainfo).getroot()
    assert component.findtext("id") == APP
    assert component.findtext("launchable") == APP + ".desktop"
    assert [(r.get("version"), r.get("date")) for r in component.iter("release")] == [("0.1.16", release_date(a))]

    home = tempfile.mkdtemp(prefix="tovenal-installed.")
    try:
        env = dict(os.environ, XDG_DATA_HOME=home, PATH=os.path.join(prefix, "bin") + os.pathsep + os.environ["PATH"])
        r = subprocess.run([programs[1]], input='{"id":1,"cmd":"get_device_id","args":{}}\n', capture_output=True,
                           text=True, env=env, cwd=home, timeout=60)
        assert r.returncode == 0 and re.fullmatch(r'\{"id":1,"ok":"[0-9a-f-]{36}"\}\n', r.stdout), (r.stdout, r.stderr)
        # The desktop finds the installed icon through XDG_DATA_DIRS, as it does for the entry.
        data_dirs = os.environ.get("XDG_DATA_DIRS") or "/usr/local/share:/usr/share"
        check_window(a, entry, dict(env, XDG_DATA_DIRS=share + os.pathsep + data_dirs), home)
        check_built_icon(a, env)
    finally:
        shutil.rmtree(home, ignore_errors=True)


def release_date(a):
    """The day of the last commit, or of SOURCE_DATE_EPOCH when the build was given one."""
    epoch = os.environ.get("SOURCE_DATE_EPOCH") or subprocess.run(
        ["git", "-C", a.source, "log", "-1", "--format=%ct"], capture_output=True, text=True, check=True).stdout
    return time.strftime("%Y-%m-%d", time.gmtime(int(epoch)))


def icon_sizes(wid):
    """The sizes of the images in the window's _NET_WM_ICON: each is its width, its height and
    then as many pixels."""
    out = xtools.run("xprop", "-id", wid, "-len", str(1 << 26), "-notype", "-f", "_NET_WM_ICON", "32c", "_NET_WM_ICON")
    if "=" not in out:
        return []
    values = [int(v) for v in out.split("=", 1)[1].split(",")]
    sizes, i = [], 0
    while i + 1 < len(values):
        sizes.append((values[i], values[i + 1]))
        i += 2 + values[i] * values[i + 1]
    assert i == len(values), (sizes, i, len(values))
    return sizes


def check_built_icon(a, env):
    """Run from the build folder, with no theme holding its icon, the window keeps the built-in one."""
    with xtools.WindowManager(), xtools.Program([os.path.join(a.build, "tovenal")], env=env) as prog:
        wid = xtools.wait_for("the window", lambda: xtools.find_window(prog.proc.pid))
        assert xtools.wait_for("the window's icon", lambda: icon_sizes(wid)) == [(16, 16)], icon_sizes(wid)


def check_window(a, entry, env, cwd):
    xtools.need_display()
    # Field codes (%U and the like) stand for files handed over; the menu starts it with none.
    argv = [arg for arg in shlex.split(entry["Exec"]) if not re.fullmatch(r"%[a-zA-Z]", arg)]
    env = dict(env, TOVENAL_TRACE_STARTUP="1")
    with xtools.WindowManager(), xtools.Program(argv, env=env) as prog:
        wid = xtools.wait_for("the window", lambda: xtools.find_window(prog.proc.pid))
        # The logo from the theme, at the sizes a title bar, switcher or dock draws it.
        sizes = xtools.wait_for("the window's icon", lambda: icon_sizes(wid))
        assert any(w > 16 and h > 16 for w, h in sizes), sizes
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
