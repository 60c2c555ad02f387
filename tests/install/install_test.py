"""`cmake --install` into a prefix of its own: exactly the files of a desktop program, entry and
AppStream data that their validators pass, a headless program that answers, and a window that
starts from the entry's Exec line, shows its first page and takes its icon from the prefix (whose
stale icon cache the install renews), all from the prefix alone, whatever else is installed on
XDG_DATA_DIRS. Around it, a user's own install made before the test is removed afterwards by the
uninstaller, with nothing of another program; a relative prefix, a staged install, a configured
copy of the tree (its release date, a build without the uninstaller) and a table of odd lists
and prefixes for the uninstaller."""
import argparse
import configparser
import datetime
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
# What one install puts under its prefix.
INSTALLED = {"bin/tovenal", "bin/tovenal-headless", f"share/applications/{APP}.desktop",
             f"share/metainfo/{APP}.metainfo.xml", "share/tovenal/catalog_indexes.sql", "share/tovenal/uninstall.sh",
             "share/tovenal/install_manifest.txt",
             *(f"share/icons/hicolor/{n}x{n}/apps/{APP}.png" for n in ICON_SIZES)}
OTHER_ICON = "share/icons/hicolor/48x48/apps/org.example.Other.png"
ICON_CACHE = "share/icons/hicolor/icon-theme.cache"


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
            write_file(os.path.join(user_prefix, other), "not ours\n")
        install(a, user_prefix)
        # The user's install is on XDG_DATA_DIRS, as one in /usr/local is: nothing below may see it.
        machine = dict(os.environ, XDG_DATA_DIRS=os.pathsep.join(
            [os.path.join(user_prefix, "share"), os.environ.get("XDG_DATA_DIRS") or "/usr/local/share:/usr/share"]))
        # Another program's icon was installed and cached before ours.
        write_file(os.path.join(prefix, OTHER_ICON), "not ours\n")
        make_icon_cache(prefix)
        check_prefix(a, prefix, machine)
        check_uninstall(a, prefix, user_prefix)
        check_relative_prefix(a)
        check_staged(a)
        check_uninstall_cases(a)
        check_configured_copy(a)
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


def install(a, prefix, build=None, **kwargs):
    subprocess.run([a.cmake, "--install", build or a.build, "--prefix", prefix], check=True,
                   stdout=subprocess.DEVNULL, **kwargs)


def write_file(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", newline="") as f:
        f.write(text)


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def files_under(prefix):
    return {os.path.relpath(os.path.join(d, f), prefix) for d, dirs, files in os.walk(prefix)
            for f in files + [x for x in dirs if os.path.islink(os.path.join(d, x))]}


def folders_under(prefix):
    return {os.path.relpath(os.path.join(d, x), prefix) for d, dirs, _ in os.walk(prefix) for x in dirs}


def folders_of(paths):
    """Every folder that holds one of the paths, up to the prefix."""
    out = set()
    for p in paths:
        while os.path.dirname(p):
            p = os.path.dirname(p)
            out.add(p)
    return out


def listed(prefix):
    with open(os.path.join(prefix, "share", "tovenal", "install_manifest.txt")) as f:
        return f.read().splitlines()


def make_icon_cache(prefix):
    subprocess.run(["gtk-update-icon-cache", "-q", "-t", "-f", os.path.join(prefix, "share", "icons", "hicolor")],
                   check=True)


def uninstall(script, prefix, shell="sh", cwd=None):
    return subprocess.run([shell, script, prefix], capture_output=True, text=True, timeout=60, cwd=cwd)


def check_uninstall(a, prefix, user_prefix):
    script = os.path.join(a.source, "packaging", "uninstall.sh")
    r = uninstall(script, prefix)
    assert r.returncode == 0 and r.stdout == f"Removed 14 files of Tovenal from {prefix}.\n", (r.stdout, r.stderr)
    # The other program's icon, and the cache renewed without ours; every folder the install made is gone.
    assert files_under(prefix) == {OTHER_ICON, ICON_CACHE}, files_under(prefix)
    assert folders_under(prefix) == folders_of([OTHER_ICON]), sorted(folders_under(prefix))
    assert APP.encode() not in read_bytes(os.path.join(prefix, ICON_CACHE))
    # The copy in the user's prefix works without the checkout, after everything above.
    r = uninstall(os.path.join(user_prefix, "share", "tovenal", "uninstall.sh"), user_prefix)
    assert r.returncode == 0 and r.stdout == f"Removed 14 files of Tovenal from {user_prefix}.\n", (r.stdout, r.stderr)
    assert files_under(user_prefix) == set(OTHERS), sorted(files_under(user_prefix))
    assert folders_under(user_prefix) == folders_of(OTHERS), sorted(folders_under(user_prefix))
    r = uninstall(script, user_prefix)
    assert r.returncode != 0 and f"Nothing of Tovenal is installed in {user_prefix}" in r.stderr, (r.stdout, r.stderr)


def check_relative_prefix(a):
    """A prefix relative to the folder the install runs in, with a space and a ";" in it, installed
    twice: one list of every file, which the uninstaller, given the same relative prefix, removes."""
    cwd = tempfile.mkdtemp(prefix="tovenal-cwd.")
    try:
        rel = "st age;1"
        install(a, rel, cwd=cwd)
        install(a, rel, cwd=cwd)
        prefix = os.path.join(cwd, rel)
        assert listed(prefix) == sorted(INSTALLED) == sorted(files_under(prefix)), listed(prefix)
        r = uninstall(os.path.join(a.source, "packaging", "uninstall.sh"), rel, shell="dash", cwd=cwd)
        assert r.returncode == 0 and r.stdout == f"Removed 14 files of Tovenal from {rel}.\n", (r.stdout, r.stderr)
        assert os.listdir(prefix) == [], os.listdir(prefix)
    finally:
        shutil.rmtree(cwd, ignore_errors=True)


def check_staged(a):
    """A package staged with DESTDIR: the list names paths under the prefix, and the icon cache of
    the staging folder is left to the package manager."""
    stage = tempfile.mkdtemp(prefix="tovenal-stage.")
    try:
        root = stage + "/opt/tovenal-staged"
        write_file(os.path.join(root, OTHER_ICON), "not ours\n")
        make_icon_cache(root)
        cache = read_bytes(os.path.join(root, ICON_CACHE))
        install(a, "/opt/tovenal-staged", env=dict(os.environ, DESTDIR=stage))
        assert read_bytes(os.path.join(root, ICON_CACHE)) == cache
        assert listed(root) == sorted(INSTALLED), listed(root)
        assert files_under(root) == INSTALLED | {OTHER_ICON, ICON_CACHE}, sorted(files_under(root))
    finally:
        shutil.rmtree(stage, ignore_errors=True)


LIST = "share/tovenal/install_manifest.txt"
# Odd lists and prefixes. name: (files of the prefix, the list's text, symlinks in the prefix
# (path, target in the outside folder), files outside, exit status, what is left in the prefix,
# the whole output of a success or a text the errors name).
UNINSTALL_CASES = {
    "a listed file is now a folder": (
        ("bin/a", "share/x/d/f", "share/x/b"), f"bin/a\nshare/x/d\nshare/x/b\n{LIST}\n", (), (),
        1, {"share/x/d/f", LIST}, "share/x/d"),
    "a folder of the prefix links outside it": (
        ("bin/a",), f"share/link/c\nbin/a\n{LIST}\n", (("share/link", ""),), ("c",),
        1, {"share/link", LIST}, "share/link/c"),
    "a listed link is removed, not what it points to": (
        ("bin/a",), f"bin/a\nbin/l\n{LIST}\n", (("bin/l", "c"),), ("c",),
        0, set(), "Removed 3 files of Tovenal from {prefix}.\n"),
    "paths outside the prefix": (
        ("bin/a",), f"../outside/c\n/etc/passwd\nbin/a\n{LIST}\n", (), ("c",),
        1, {LIST}, "../outside/c"),
    "no final newline": (
        ("bin/a", "bin/b"), f"{LIST}\nbin/a\nbin/b", (), (),
        0, set(), "Removed 3 files of Tovenal from {prefix}.\n"),
    "CRLF line ends": (
        ("bin/a", "bin/b"), f"bin/a\r\nbin/b\r\n{LIST}\r\n", (), (),
        0, set(), "Removed 3 files of Tovenal from {prefix}.\n"),
    "empty folders go, the prefix and folders that hold more stay": (
        ("share/icons/hicolor/16x16/apps/x.png", "share/icons/hicolor/48x48/apps/x.png", "share/keep/mine"),
        f"share/icons/hicolor/16x16/apps/x.png\nshare/icons/hicolor/48x48/apps/x.png\n{LIST}\n", (), (),
        0, {"share/keep/mine"}, "Removed 3 files of Tovenal from {prefix}.\n"),
    "only the list": ((), f"{LIST}\n", (), (), 0, set(), "Removed 1 file of Tovenal from {prefix}.\n"),
}


def check_uninstall_case(script, shell, name):
    """Every entry that can go goes, each one left is named, and the run fails and keeps its list
    when anything listed was left in place; nothing outside the prefix is touched."""
    files, text, links, outside_files, status, left, says = UNINSTALL_CASES[name]
    work = tempfile.mkdtemp(prefix="tovenal-uninstall.")
    try:
        prefix, outside = os.path.join(work, "prefix"), os.path.join(work, "outside")
        os.makedirs(outside)
        for f in files:
            write_file(os.path.join(prefix, f), "x\n")
        write_file(os.path.join(prefix, LIST), text)
        for f in outside_files:
            write_file(os.path.join(outside, f), "not in the prefix\n")
        for path, target in links:
            os.symlink(os.path.join(outside, target), os.path.join(prefix, path))
        r = uninstall(script, prefix, shell)
        where = (shell, name, r.stdout, r.stderr)
        assert r.returncode == status, where
        if status == 0:
            assert r.stdout == says.format(prefix=prefix), where
        else:
            assert says in r.stderr and r.stdout == "", where
        assert files_under(prefix) == left, (where, sorted(files_under(prefix)))
        linked = {p for p in left if os.path.islink(os.path.join(prefix, p))}
        assert folders_under(prefix) - linked == folders_of(left), (where, sorted(folders_under(prefix)))
        assert files_under(outside) == set(outside_files), (where, files_under(outside))
    finally:
        shutil.rmtree(work, ignore_errors=True)


def check_uninstall_cases(a):
    for shell in ("dash", "bash"):
        for name in UNINSTALL_CASES:
            check_uninstall_case(os.path.join(a.source, "packaging", "uninstall.sh"), shell, name)


def configure(a, source, build, env, *options):
    r = subprocess.run([a.cmake, "-S", source, "-B", build, "-G", "Ninja", "-DTOVENAL_TESTS=OFF", "-DTOVENAL_BENCH=OFF",
                        "-DTOVENAL_WEB_OUT=" + os.path.join(source, "no-web-export"), *options],
                       capture_output=True, text=True, env=env, timeout=240)
    assert r.returncode == 0, (r.stdout, r.stderr)
    dates = [line for line in r.stdout.splitlines() if line.startswith("-- Release date ")]
    metainfo = ET.parse(os.path.join(build, "packaging", APP + ".metainfo.xml")).getroot()
    return dates, [rel.get("date") for rel in metainfo.iter("release")]


def day(epoch=None):
    return time.strftime("%Y-%m-%d", time.gmtime(epoch))


def check_configured_copy(a):
    """A copy of the tree without git, unpacked inside another repository as a source tarball is:
    the release date is not that repository's, and configure says where it came from; then from
    SOURCE_DATE_EPOCH, then from the copy's own last commit. Configured without the uninstaller,
    with this build's programs and icons lent to it, an install has neither the uninstaller nor
    the list."""
    work = tempfile.mkdtemp(prefix="tovenal-copy.")
    env = {k: v for k, v in os.environ.items() if not k.startswith("GIT_") and k != "SOURCE_DATE_EPOCH"}
    try:
        def git(where, *args, date="2001-02-03T12:00:00Z"):
            subprocess.run(["git", "-C", where, "-c", "user.name=t", "-c", "user.email=t@example.invalid", *args],
                           check=True, capture_output=True, env=dict(env, GIT_AUTHOR_DATE=date, GIT_COMMITTER_DATE=date))
        git(work, "init", "-q")
        git(work, "commit", "-q", "--allow-empty", "-m", "another project")
        source, build = os.path.join(work, "tovenal"), os.path.join(work, "build")
        for part in ("CMakeLists.txt", "packaging", "src", "tools", "sql", "web/public/logo.png"):
            there, here = os.path.join(a.source, part), os.path.join(source, part)
            if os.path.isdir(there):
                shutil.copytree(there, here)
            else:
                os.makedirs(os.path.dirname(here), exist_ok=True)
                shutil.copy(there, here)
        before = day()
        dates, released = configure(a, source, build, env, "-DTOVENAL_INSTALL_UNINSTALLER=OFF")
        today = {before, day()}
        assert len(dates) == 1 and dates[0] in {f"-- Release date {d}, from today: the source folder is not a git checkout"
                                                for d in today}, dates
        assert len(released) == 1 and released[0] in today, released

        for f in ("tovenal", "tovenal-headless"):
            shutil.copy2(os.path.join(a.build, f), os.path.join(build, f))
        shutil.copytree(os.path.join(a.build, "packaging", "icons"), os.path.join(build, "packaging", "icons"))
        stage = os.path.join(work, "stage")
        install(a, "/usr", build=build, env=dict(env, DESTDIR=stage))
        assert files_under(stage) == {"usr/" + f for f in INSTALLED - {"share/tovenal/uninstall.sh", "share/tovenal/install_manifest.txt"}}, \
            sorted(files_under(stage))

        epoch = int(datetime.datetime(2003, 4, 5, 23, 59, tzinfo=datetime.timezone.utc).timestamp())
        assert configure(a, source, build, dict(env, SOURCE_DATE_EPOCH=str(epoch))) == (
            ["-- Release date 2003-04-05, from SOURCE_DATE_EPOCH"], ["2003-04-05"])
        git(source, "init", "-q")
        git(source, "commit", "-q", "--allow-empty", "-m", "ours", date="2002-03-04T23:30:00Z")
        assert configure(a, source, build, env) == (["-- Release date 2002-03-04, from the last commit"], ["2002-03-04"])
    finally:
        shutil.rmtree(work, ignore_errors=True)


def check_prefix(a, prefix, machine):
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
    installed = {os.path.join(prefix, f) for f in files_under(prefix) - {OTHER_ICON, ICON_CACHE}}
    assert installed == {desktop, metainfo, indexes, uninstaller, listed, *icons.values(), *programs}, sorted(installed)
    with open(listed) as f:
        assert f.read().splitlines() == sorted(os.path.relpath(p, prefix) for p in installed)
    # The cache that held only the other program's icon now holds ours too.
    assert APP.encode() in read_bytes(os.path.join(prefix, ICON_CACHE))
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
    # Where the date comes from is the configured copy's to show.
    releases = [(r.get("version"), r.get("date")) for r in component.iter("release")]
    assert len(releases) == 1 and releases[0][0] == "0.1.16", releases
    assert datetime.date.fromisoformat(releases[0][1]) <= datetime.date.today() + datetime.timedelta(days=1), releases

    home = tempfile.mkdtemp(prefix="tovenal-installed.")
    try:
        # The data folders are the test's own: the prefix's, and one holding only the icon theme's index.
        data = os.path.join(home, "data")
        os.makedirs(os.path.join(data, "icons", "hicolor"))
        shutil.copy("/usr/share/icons/hicolor/index.theme", os.path.join(data, "icons", "hicolor"))
        env = dict(machine, XDG_DATA_HOME=home, XDG_DATA_DIRS=data,
                   PATH=os.path.join(prefix, "bin") + os.pathsep + os.environ["PATH"])
        r = subprocess.run([programs[1]], input='{"id":1,"cmd":"get_device_id","args":{}}\n', capture_output=True,
                           text=True, env=env, cwd=home, timeout=60)
        assert r.returncode == 0 and re.fullmatch(r'\{"id":1,"ok":"[0-9a-f-]{36}"\}\n', r.stdout), (r.stdout, r.stderr)
        # The desktop finds the installed icon through XDG_DATA_DIRS, as it does for the entry.
        check_window(a, entry, dict(env, XDG_DATA_DIRS=share + os.pathsep + data), home)
        check_built_icon(a, env)
    finally:
        shutil.rmtree(home, ignore_errors=True)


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
