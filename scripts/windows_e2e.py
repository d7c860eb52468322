#!/usr/bin/env python3
"""End-to-end check of the Windows binary under Wine (scripts/test-windows.sh).

  windows_e2e.py SWARM_JSON APP_STDOUT DATA_DIR

SWARM_JSON: where skelvan_test_swarm prints its line; APP_STDOUT: where
skelvan.exe --headless prints its address line; DATA_DIR: its data folder.
Checks that / serves the page, adds the "single" and "multi" torrents by
.torrent file into folders next to DATA_DIR, waits until both are complete and
compares the bytes with the seeder's. Exits non-zero on any failure.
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


def digest(folder):
    out = {}
    for base, _, files in os.walk(folder):
        for name in files:
            full = os.path.join(base, name)
            with open(full, "rb") as f:
                out[os.path.relpath(full, folder).replace(os.sep, "/")] = hashlib.sha256(f.read()).hexdigest()
    return out


def main():
    swarm_json, app_out, data_dir = sys.argv[1:4]
    swarm = json.loads(wait_for("the seeder", lambda: read_line(swarm_json), 300))
    m = wait_for("the address line of skelvan.exe", lambda: read_line(app_out, URL_LINE), 300)
    port, token = int(m.group(2)), m.group(3)

    status, kind, page = request(port, token, "/")
    if status != 200 or "text/html" not in kind or b"<html" not in page.lower():
        raise SystemExit(f"windows_e2e: / answered {status} {kind}")

    downloads = os.path.join(os.path.dirname(data_dir), "downloads")
    os.makedirs(downloads, exist_ok=True)
    wanted = {}
    for key in ("single", "multi"):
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

    wait_for("both downloads to complete", all_complete, 600)
    for name, (folder, content) in wanted.items():
        got, expected = digest(folder), digest(content)
        # The product keeps a multi-file torrent's files directly in its folder.
        if sorted(got.values()) != sorted(expected.values()):
            raise SystemExit(f"windows_e2e: {name}: downloaded files differ from the seeder's\n{got}\n{expected}")
    print(f"windows_e2e: page served, {len(wanted)} torrents downloaded and verified")


if __name__ == "__main__":
    main()
