#!/usr/bin/env python3
"""Writes the seed corpus of the property-list and keyed-archive fuzz targets:

    make_plist_fuzz_seeds.py DIR

the samples of fixtures/make_plists.py (every kind, binary and XML) and its keyed archive, plus
a string dictionary archived the way the phone's messages hold one."""
import os
import plistlib
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures"))
import make_plists  # noqa: E402


def string_dictionary():
    UID = plistlib.UID
    objects = [
        "$null",
        {"NS.keys": [UID(2), UID(3)], "NS.objects": [UID(4), UID(5)], "$class": UID(6)},
        "name", "size", "Ann", 42,
        {"$classes": ["NSDictionary", "NSObject"], "$classname": "NSDictionary"},
    ]
    return {"$archiver": "NSKeyedArchiver", "$version": 100000, "$top": {"root": UID(1)},
            "$objects": objects}


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    seeds = {
        "sample.bin": plistlib.dumps(make_plists.sample(True), fmt=plistlib.FMT_BINARY),
        "sample.xml": plistlib.dumps(make_plists.sample(False), fmt=plistlib.FMT_XML),
        "archive.bin": plistlib.dumps(make_plists.keyed_archive(), fmt=plistlib.FMT_BINARY),
        "dictionary.bin": plistlib.dumps(string_dictionary(), fmt=plistlib.FMT_BINARY),
    }
    for name, data in seeds.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
