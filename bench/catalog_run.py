#!/usr/bin/env python3
"""One catalogue search through `tovenal --headless`, timed as a user sees it.

    catalog_run.py BINARY COMMAND_JSON

The program is started and asked for its device id first; once that answer is back (start-up,
loader and secret store behind it) the search command is written and the first "item" and the
"done" are timed from that moment. Prints one JSON object: start-up, first and done seconds
(from the command and from the process start), rows, the done reason, peak RSS in KiB and the
CPU seconds of the whole process and of the search alone (after the warm-up answer).
"""
import json
import os
import subprocess
import sys
import time

ITEM = b'"event":"item"'
DONE = b'"event":"done"'


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def main():
    binary, command = sys.argv[1], sys.argv[2]
    t_proc = time.monotonic()
    p = subprocess.Popen([binary, "--headless"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, bufsize=0)
    fd = p.stdout.fileno()
    p.stdin.write(b'{"id":0,"cmd":"get_device_id","args":{}}\n')
    carry = b""
    while True:
        chunk = os.read(fd, 1 << 16)
        if not chunk:
            sys.exit("the program ended before answering the warm-up command")
        carry += chunk
        if b'{"id":0,' in carry and carry.endswith(b"\n"):
            break
    cpu_start = cpu_seconds(p.pid)
    t_cmd = time.monotonic()
    p.stdin.write(command.encode() + b"\n")
    first = done_at = None
    done = None
    carry = b""
    while done is None:
        chunk = os.read(fd, 1 << 20)
        if not chunk:
            break
        now = time.monotonic()
        data = carry + chunk
        if first is None and ITEM in data:
            first = now
        at = data.find(DONE)
        if at >= 0:
            end = data.find(b"\n", at)
            while end < 0:
                more = os.read(fd, 1 << 16)
                if not more:
                    break
                data += more
                end = data.find(b"\n", at)
            done_at = now
            done = json.loads(data[data.rfind(b"\n", 0, at) + 1:end if end >= 0 else len(data)])
            break
        cut = data.rfind(b"\n")
        carry = data[cut + 1:]
    p.stdin.close()
    while os.read(fd, 1 << 20):
        pass
    _, status, usage = os.wait4(p.pid, 0)
    p.returncode = status
    payload = (done or {}).get("payload", {}).get("payload", {})
    cpu = usage.ru_utime + usage.ru_stime

    def since(t, base):
        return -1 if t is None else t - base

    print(json.dumps({
        "startup_s": t_cmd - t_proc,
        "first_s": since(first, t_cmd), "done_s": since(done_at, t_cmd),
        "first_proc_s": since(first, t_proc), "done_proc_s": since(done_at, t_proc),
        "rows": payload.get("found", -1), "reason": payload.get("reason", "none"),
        "rss_kb": usage.ru_maxrss, "cpu_s": cpu, "search_cpu_s": cpu - cpu_start,
    }))


if __name__ == "__main__":
    main()
