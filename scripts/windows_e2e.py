#!/usr/bin/env python3
"""End-to-end check of the Windows binary under Wine (scripts/test-windows.sh).

  windows_e2e.py SWARM_JSON APP_STDOUT DATA_DIR SKELVAN_EXE

SWARM_JSON: where skelvan_test_swarm prints its line; APP_STDOUT: where
skelvan.exe --headless prints its address line; DATA_DIR: its data folder.
Checks that / serves the page and that a second skelvan.exe on the same data
folder is refused, adds the "single", "multi" and "names" torrents by .torrent
file into folders next to DATA_DIR, waits until all are complete, compares the
bytes with the seeder's (the "names" torrent file by file under the names
Windows can hold), then opens the page in Chromium (windows_page.mjs).
Exits non-zero on any failure.
"""
import hashlib
import json
import os
import re
import subprocess
import sys
import time
import urllib.request

URL_LINE = re.compile(r"Skelvan web interface: (http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{32}))")


def wait_for(what, probe, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = probe()
        if value:
            return value
        time.sleep(0.5)
    raise SystemExit(f"windows_e2e: timed out waiting for {what}")


def read_line(path, pattern=None):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            for line in f:
                if pattern is None and line.strip():
                    return line
                if pattern is not None:
                    m = pattern.search(line)
                    if m:
                        return m
    except FileNotFoundError:
        pass
    return None


def windows_path(unix_path):
    return subprocess.run(["winepath", "-w", unix_path], check=True, capture_output=True, text=True).stdout.strip()


def request(port, token, path, body=None, method="GET"):
    req = urllib.request.Request(
        f"http://127.0.0.1:{port}{path}",
        data=None if method == "GET" else (b"" if body is None else json.dumps(body).encode()),
        method=method,
        headers={"Authorization": f"Bearer {token}", "Content-Type": "application/json"},
    )
    with urllib.request.urlopen(req, timeout=60) as res:
        return res.status, res.headers.get("Content-Type", ""), res.read()


def call(port, token, command, args):
    _, _, body = request(port, token, f"/api/invoke/{command}", args, "POST")
    answer = json.loads(body)
    if "error" in answer:
        raise SystemExit(f"windows_e2e: {command} failed: {answer['error']}")
    return answer["ok"]


def digest_file(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def digest(folder):
    out = {}
    for base, _, files in os.walk(folder):
        for name in files:
            full = os.path.join(base, name)
            with open(full, "rb") as f:
                out[os.path.relpath(full, folder).replace(os.sep, "/")] = hashlib.sha256(f.read()).hexdigest()
    return out


# What the "names" torrent's files are called on disk: names outside the ANSI
# code page as they are, names Windows refuses with a "_" (see
# text/windows_names).
WINDOWS_NAMES = {
    "\u041f\u0440\u0438\u0432\u0435\u0442 \U0001F30D.bin": "\u041f\u0440\u0438\u0432\u0435\u0442 \U0001F30D.bin",
    "\u0401\u043b\u043a\u0430/\U0001F384 \u0451.txt": "\u0401\u043b\u043a\u0430/\U0001F384 \u0451.txt",
    "CON": "_CON",
    "NUL.txt": "_NUL.txt",
    "name.": "name",  # the torrent parser drops trailing dots and spaces on Windows
    "aux/readme.txt": "_aux/readme.txt",
}


def second_instance_refused(exe, data_dir):
    """A second skelvan.exe on the same data folder must stop with the lock's message."""
    run = subprocess.run(
        ["wine", exe, "--headless", "--network", "loopback", "--data-dir", windows_path(data_dir)],
        capture_output=True, text=True, errors="replace", timeout=300)
    if run.returncode == 0 or "Another Skelvan is already running with the data folder" not in run.stderr:
        raise SystemExit(f"windows_e2e: a second instance was not refused (exit {run.returncode}):\n"
                         f"{run.stdout}{run.stderr}")


def main():
    swarm_json, app_out, data_dir, exe = sys.argv[1:5]
    swarm = json.loads(wait_for("the seeder", lambda: read_line(swarm_json), 300))
    m = wait_for("the address line of skelvan.exe", lambda: read_line(app_out, URL_LINE), 300)
    port, token = int(m.group(2)), m.group(3)

    status, kind, page = request(port, token, "/")
    if status != 200 or "text/html" not in kind or b"<html" not in page.lower():
        raise SystemExit(f"windows_e2e: / answered {status} {kind}")
    second_instance_refused(exe, data_dir)

    downloads = os.path.join(os.path.dirname(data_dir), "downloads")
    os.makedirs(downloads, exist_ok=True)
    wanted = {}
    for key in ("single", "multi", "names"):
        t = swarm["torrents"][key]
        folder = os.path.join(downloads, key)
        os.makedirs(folder, exist_ok=True)
        call(port, token, "add_torrent",
             {"source": windows_path(t["torrent_file"]), "outputFolder": windows_path(folder)})
        wanted[t["name"]] = (folder, t["content_dir"])

    def all_complete():
        rows = call(port, token, "list_torrents", None)
        done = {r["name"] for r in rows if r.get("progress", 0) >= 100}
        return set(wanted) <= done

    wait_for("the downloads to complete", all_complete, 600)
    names = swarm["torrents"]["names"]
    for name, (folder, content) in wanted.items():
        if name == names["name"]:
            continue
        got, expected = digest(folder), digest(content)
        # Each torrent lands in a folder of its own inside the chosen one.
        if sorted(got.values()) != sorted(expected.values()):
            raise SystemExit(f"windows_e2e: {name}: downloaded files differ from the seeder's\n{got}\n{expected}")
    # The names torrent: each file under its expected name, with its bytes.
    folder, content = wanted[names["name"]]
    got = digest(os.path.join(folder, names["name"]))
    expected = {WINDOWS_NAMES[f["path"]]: digest_file(os.path.join(content, names["name"], f["path"]))
                for f in names["files"]}
    if got != expected:
        raise SystemExit(f"windows_e2e: the names torrent landed as\n{sorted(got)}\nnot\n{sorted(expected)}")

    page = subprocess.run(["node", os.path.join(os.path.dirname(os.path.abspath(__file__)), "windows_page.mjs"),
                           m.group(1), *wanted], timeout=600)
    if page.returncode != 0:
        raise SystemExit("windows_e2e: the page did not load in Chromium")
    print(f"windows_e2e: page served, second instance refused, {len(wanted)} torrents downloaded and verified,"
          " page loaded in Chromium")


if __name__ == "__main__":
    main()
