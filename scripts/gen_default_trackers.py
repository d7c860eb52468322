#!/usr/bin/env python3
"""Regenerates src/engine/default_trackers.cpp from a pool of public trackers.

The pool is a TSV file: "<weeks listed>\t<announce URL>" per line, '#' lines
ignored; more weeks means the tracker stayed up longer. The current list is
the template: every entry keeps its scheme, port, path, whether its host is a
literal IPv4 address, and which entries repeat an earlier one. Each slot gets
the most-listed unused pool URL that fits it, so the list's shape never moves
while its hosts follow the pool.

"http://host:80/..." and "https://host:443/..." fill port-less slots (the same
address). Where the pool holds no URL on a slot's port at all, the slot takes
the most-listed unused host of its scheme with the port written in; those
entries are marked in the output and listed on stderr as the least proven.
Where a cell has too few hosts of the wanted kind (name or IPv4 address), the
kind is swapped with another slot so that the IPv4 total stays the same.

    python3 scripts/gen_default_trackers.py POOL.tsv [--template FILE] [-o FILE]
"""

import argparse
import re
import sys
from collections import defaultdict

URL = re.compile(r"^(udp|http|https)://([^/:\s]+)(?::(\d+))?(/announce(?:\.php)?)$")
IPV4 = re.compile(r"^\d{1,3}\.\d{1,3}\.\d{1,3}\.\d{1,3}$")
DEFAULT_PORT = {"http": "80", "https": "443"}
OUT = "src/engine/default_trackers.cpp"


class Slot:
    def __init__(self, scheme, port, path, ipv4, repeat_of):
        self.scheme, self.port, self.path, self.ipv4 = scheme, port, path, ipv4
        self.repeat_of = repeat_of  # index of the first entry with this address, or None
        self.weight = 1  # entries this address fills (2 when repeated)
        self.url = None
        self.invented = False

    def cell(self):
        return (self.scheme, self.port, self.path)


def read_template(path):
    text = open(path, encoding="utf-8").read()
    entries = re.findall(r'^\s*"([^"]+)",', text, re.M)
    first = {}
    slots = []
    for i, url in enumerate(entries):
        m = URL.match(url)
        if not m:
            sys.exit(f"template entry does not parse: {url}")
        slot = Slot(m[1], m[3] or "", m[4], bool(IPV4.match(m[2])), first.get(url))
        if slot.repeat_of is None:
            first[url] = i
        else:
            slots[slot.repeat_of].weight += 1
        slots.append(slot)
    return slots


def read_pool(path):
    """(cell, ipv4) -> [(rank, host)] best first, and scheme -> [(host, ipv4)] best first."""
    rows = []
    for n, line in enumerate(open(path, encoding="utf-8")):
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        weeks, url = line.split("\t")
        m = URL.match(url)
        if not m:
            continue  # other paths and forms: not usable in this list
        port = m[3] or ""
        host = m[2].lower()
        rows.append((-int(weeks), n, m[1], host, port, m[4]))
    rows.sort()
    by_cell = defaultdict(list)
    by_scheme = defaultdict(list)
    for rank, (_, _, scheme, host, port, path) in enumerate(rows):
        ipv4 = bool(IPV4.match(host))
        by_cell[((scheme, port, path), ipv4)].append((rank, host))
        if (host, ipv4) not in by_scheme[scheme]:
            by_scheme[scheme].append((host, ipv4))
    return by_cell, by_scheme


def candidates(by_cell, cell, ipv4):
    """Pool hosts for a slot, best first; the scheme's default port and no port are one address."""
    scheme, port, path = cell
    ports = {port}
    if scheme in DEFAULT_PORT and port in ("", DEFAULT_PORT[scheme]):
        ports = {"", DEFAULT_PORT[scheme]}
    found = sorted(set(e for p in ports for e in by_cell.get(((scheme, p, path), ipv4), [])))
    return [host for _, host in found]


def balance_kinds(slots, by_cell):
    """Moves the IPv4/name kind between slots where a cell lacks hosts of one kind."""
    distinct = [s for s in slots if s.repeat_of is None]
    cells = defaultdict(list)
    for s in distinct:
        cells[s.cell()].append(s)
    drift = 0  # IPv4 entries gained (+) or lost (-)
    for cell, members in cells.items():
        have = {k: len(candidates(by_cell, cell, k)) for k in (True, False)}
        if have[True] + have[False] == 0:
            continue  # invented cell: any host will do, keep the kinds
        for kind in (True, False):
            wanted = [s for s in members if s.ipv4 == kind]
            surplus = len(wanted) - have[kind]
            for s in sorted(wanted, key=lambda s: s.weight)[: max(surplus, 0)]:
                s.ipv4 = not kind
                drift += s.weight if s.ipv4 else -s.weight
    # Give the drift back in cells with room for the other kind.
    for cell, members in cells.items():
        if drift == 0:
            break
        kind = drift < 0  # True: IPv4 entries are missing
        have = len(candidates(by_cell, cell, kind))
        if have == 0 and len(candidates(by_cell, cell, not kind)) > 0:
            continue
        for s in members:
            if drift == 0:
                break
            used = sum(1 for m in members if m.ipv4 == kind)
            if s.ipv4 != kind and s.weight == 1 and (used < have or have == 0):
                s.ipv4 = kind
                drift += 1 if kind else -1
    if drift != 0:
        sys.exit(f"cannot keep the IPv4 count: {drift:+d} entries")


def fill(slots, by_cell, by_scheme):
    used = set()
    used_hosts = set()
    for s in slots:
        if s.repeat_of is not None:
            s.url = slots[s.repeat_of].url
            continue
        for host in candidates(by_cell, s.cell(), s.ipv4):
            url = f"{s.scheme}://{host}{':' + s.port if s.port else ''}{s.path}"
            if url not in used:
                s.url = url
                break
        if s.url is None:
            # No pool URL on this port: the best unused host of the scheme.
            for host, ipv4 in by_scheme[s.scheme]:
                url = f"{s.scheme}://{host}{':' + s.port if s.port else ''}{s.path}"
                if ipv4 == s.ipv4 and url not in used and (s.scheme, host) not in used_hosts:
                    s.url, s.invented = url, True
                    break
        if s.url is None:
            sys.exit(f"no host left for {s.scheme} port {s.port or '-'} {s.path}")
        used.add(s.url)
        used_hosts.add((s.scheme, URL.match(s.url)[2]))


HEADER = """#include "engine/tracker_store.hpp"

namespace skelvan::engine {

// The built-in tracker list: seeds trackers.txt and is restored by a reset.
// Long-lived public trackers, generated by scripts/gen_default_trackers.py
// from a ranked pool of public announce URLs (most weeks listed first).
// Entries marked "port not seen" put a listed host on a port the pool never
// showed for it: they are the least proven.
const std::vector<std::string>& default_trackers() {
    static const std::vector<std::string> k_list = {
"""

FOOTER = """    };
    return k_list;
}

}  // namespace skelvan::engine
"""


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("pool")
    ap.add_argument("--template", default=OUT)
    ap.add_argument("-o", "--output", default=OUT)
    a = ap.parse_args()
    slots = read_template(a.template)
    by_cell, by_scheme = read_pool(a.pool)
    balance_kinds(slots, by_cell)
    fill(slots, by_cell, by_scheme)
    lines = []
    for s in slots:
        mark = "  // port not seen" if s.invented and s.repeat_of is None else ""
        lines.append(f'        "{s.url}",{mark}\n')
        if s.invented and s.repeat_of is None:
            print(f"least proven: {s.url}", file=sys.stderr)
    with open(a.output, "w", encoding="utf-8") as out:
        out.write(HEADER + "".join(lines) + FOOTER)


if __name__ == "__main__":
    main()
