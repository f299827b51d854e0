#!/usr/bin/env python3
"""Checks the trainers' and jockeys' horse lists of a database against its chart file.

usage: scripts/check-lists.py DATA [--furlox PATH] [--top N] [--today YYYY-MM-DD]

When the lists of Barn.IDX (Jock.IDX) do not all fit into their 65,535 records, they keep
exactly the horses that ran for their person since one cut day. This reads the races of the
chart file's last year and checks, for every trainer (jockey), that the list holds every horse
in the trainer's charge whose latest start is on or after the first day the lists keep (every
horse ridden on or after it) and no other, up to the 255 newest; that the day before would not
have fitted; and that `furlox trainer` (`furlox jockey`) of the N largest lists prints those
horses. Exit status 0 when everything holds, 1 otherwise.
"""

import argparse
import datetime
import json
import os
import struct
import subprocess
import sys

LIST_RECORDS = 65535
MAX_LIST = 255
DAY_ZERO = datetime.date(1973, 11, 28)
CODES = " '-.@ABCDEFGHIJKLMNOPQRSTUVWXYZ\x7f"


def day_text(day):
    return (DAY_ZERO + datetime.timedelta(days=day)).isoformat()


def read(folder, name):
    path = os.path.join(folder, name)
    if not os.path.exists(path):
        for other in os.listdir(folder):
            if other.lower() == name.lower():
                path = os.path.join(folder, other)
    with open(path, "rb") as f:
        return f.read()


def unpack_name(field, count):
    bits = int.from_bytes(field, "big")
    width = len(field) * 8
    chars = []
    for i in range(min(count, width // 5)):
        chars.append(CODES[(bits >> (width - 5 * (i + 1))) & 31])
    return "".join(chars).rstrip()


def people(folder, index_name, mask):
    data = read(folder, index_name)
    s1, s2 = struct.unpack_from("<HH", data, 0)
    names = {}
    for r in range(1, s1 + s2 + 1):
        rec = data[32 * r:32 * r + 32]
        names[struct.unpack_from("<H", rec, 30)[0] & mask] = unpack_name(rec[:30], 32)
    return names


def lists(folder, map_name, list_name):
    pos = struct.unpack("<%dI" % (len(read(folder, map_name)) // 4), read(folder, map_name))
    data = read(folder, list_name)
    values = struct.unpack("<%di" % (len(data) // 4), data)
    out, used = {}, 0
    for person in range(1, len(pos)):
        q = pos[person] & 0xFFFF
        count = values[q] if q < len(values) else 0
        if q == 0 or count <= 0:
            continue
        out[person] = list(values[q + 1:q + 1 + count])
        used += 1 + count
    return out, len(values) - 1, used


def horses(folder):
    data = read(folder, "HORSE.IDX")
    s1, s2 = struct.unpack_from("<ii", data, 0)
    trainer_of, names = {}, {}
    for r in range(1, s1 + s2 + 1):
        number, trainer = struct.unpack_from("<i4xH", data, 32 * r + 16)
        trainer_of[number] = trainer & 0x7FFF
        names[number] = unpack_name(data[32 * r:32 * r + 16], 24)
    return trainer_of, names


def recent_starts(folder, days_back):
    """Latest start of each horse (day) and latest ride of each jockey and horse (day), over
    the races of the last days_back days of the chart file, and the sorted race days."""
    cmap = read(folder, "CHART.MAP")
    idx = read(folder, "CHART.IDX")
    s1, s2 = struct.unpack_from("<ii", cmap, 0)
    races = []
    for r in range(1, s1 + s2 + 1):
        key, rec = struct.unpack_from(">I", cmap, 8 * r)[0], struct.unpack_from("<i", cmap, 8 * r + 4)[0]
        races.append((key, rec))
    races.sort()
    newest = races[-1][0] >> 16
    latest, rides, days = {}, {}, set()
    for key, rec in races:
        day = key >> 16
        if day < newest - days_back:
            continue
        header = idx[32 * rec:32 * rec + 32]
        if header[8:16] == b"KNOWNRUN":
            continue
        days.add(day)
        for k in range(header[28]):
            s = idx[32 * (rec + 1 + k):32 * (rec + 2 + k)]
            horse = struct.unpack_from("<I", s, 8)[0] & 0xFFFFF
            jockey = struct.unpack_from("<H", s, 14)[0] & 0x3FFF
            latest[horse] = max(latest.get(horse, 0), key)
            rides[(jockey, horse)] = max(rides.get((jockey, horse), 0), day)
    return latest, rides, sorted(days), newest


def expected_lists(dated, since):
    """person: horses dated on or after since, newest first."""
    out = {}
    for (person, horse), day in dated.items():
        if person != 0 and day >= since:
            out.setdefault(person, []).append((day, horse))
    return {p: [h for _, h in sorted(v, reverse=True)] for p, v in out.items()}


def records(expected):
    return sum(1 + min(len(v), MAX_LIST) for v in expected.values() if v)


def holds(got, want, dated, person):
    """got lists exactly the horses of want, or its 255 newest when it has more."""
    if len(want) <= MAX_LIST:
        return sorted(got) == sorted(want)
    left = set(want) - set(got)
    return (len(got) == MAX_LIST and set(got) <= set(want) and
            min(dated[(person, h)] for h in got) >= max(dated[(person, h)] for h in left))


def check(role, listed, dated, days, newest, names, horse_names, args, size):
    faults = 0
    first = min((dated.get((p, h), -1) for p, hs in listed.items() for h in hs), default=None)
    if first is None or first < 0:
        print(f"{role}: a listed horse did not run for its person in the last year")
        return 1
    expected = expected_lists(dated, first)
    for person in set(expected) | set(listed):
        want, got = expected.get(person, []), listed.get(person, [])
        if not holds(got, want, dated, person):
            faults += 1
            if faults <= 5:
                print(f"{role} {person} {names.get(person, '?')}: lists {len(got)} horses, "
                      f"{len(want)} ran for them since {day_text(first)}")
    before = [d for d in days if d < first]
    tighter = records(expected_lists(dated, before[-1])) if before else 0
    print(f"{role} lists: {sum(len(v) for v in listed.values())} horses of {len(listed)} people "
          f"in {size} records, every horse that ran since {day_text(first)} "
          f"({newest - first} days before the newest day, {day_text(newest)}); "
          f"from {day_text(before[-1]) if before else '-'} on they would need {tighter} records")
    if before and tighter <= LIST_RECORDS:
        print(f"{role}: the lists would have fitted from {day_text(before[-1])} on")
        faults += 1
    if faults:
        print(f"{role}: {faults} lists differ from the chart file")

    for person in sorted(listed, key=lambda p: -len(listed[p]))[:args.top]:
        out = subprocess.run([args.furlox, "--data", args.data, "--today", args.today, "--json",
                              role, names[person]], capture_output=True, text=True)
        doc = json.loads(out.stdout) if out.returncode == 0 else {}
        shown = [line["horse"]["number"] for line in doc.get("lines", [])]
        found = doc.get("person", {}).get("number")
        ok = found == person and holds(shown, expected.get(person, []), dated, person)
        print(f"  furlox {role} {names[person]!r}: {len(shown)} lines, "
              f"{len(expected.get(person, []))} horses since {day_text(first)}"
              f"{'' if ok else '  <-- differs' + ('' if found == person else f' (opened {found})')}")
        faults += not ok
    return faults


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("data")
    p.add_argument("--furlox", default=os.path.join(here, "..", "build", "src", "cli", "furlox"))
    p.add_argument("--top", type=int, default=10)
    p.add_argument("--today", default="2100-01-01")
    args = p.parse_args()

    trainer_of, horse_names = horses(args.data)
    latest, rides, days, newest = recent_starts(args.data, 365)
    # A trainer's horses: those in the trainer's charge (the horse record: claims move them)
    # dated by their latest start.
    charge = {(trainer_of.get(h, 0), h): key >> 16 for h, key in latest.items()}
    faults = 0
    barn, _, used = lists(args.data, "Barn.MAP", "Barn.IDX")
    faults += check("trainer", barn, charge, days, newest, people(args.data, "trainer.IDX", 0x7FFF),
                    horse_names, args, used)
    jock, _, used = lists(args.data, "Jock.MAP", "Jock.IDX")
    faults += check("jockey", jock, rides, days, newest, people(args.data, "jockey.IDX", 0x3FFF),
                    horse_names, args, used)
    print("lists hold the horses in training" if faults == 0 else f"{faults} faults")
    return 0 if faults == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
