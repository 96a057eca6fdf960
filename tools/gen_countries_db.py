#!/usr/bin/python3
"""Builds res/countries.sql, the reviewable SQL dump from which the build makes the resource
":res/countries.db", from public numbering-plan data in Debian packages:

- python3-phonenumbers: calling code, mobile national-number pattern, mobile possible lengths
  (the general description's where a country gives none for mobiles), trunk prefix and number
  grouping;
- iso-codes: English names (Ascension Island, which ISO 3166-1 lacks, is named here);
- Qt's locale data (through tools/countries_native_names.cpp, compiled here): native names;
- mobile-broadband-provider-info: mobile country codes.

Five rows are then set to fixed values (ROWS_FIXED) that the program and its tests rely on.

Each mobile pattern is stored as "(?:PATTERN)": the program anchors it as "^" + pattern + "$",
and a pattern with top-level alternatives (Germany's ends in "|1(?:6[023]|7\\d)\\d{7,8}") would
otherwise be anchored only at its two outer ends, so a number that merely ends in a mobile
number would be taken for one and get the calling code put in front of it.

Run on a Debian machine with the packages above installed:  tools/gen_countries_db.py
Nothing in the build runs this; the build turns the committed dump into the database.
"""

import collections
import json
import os
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

import phonenumbers
from phonenumbers import PhoneMetadata

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DUMP = os.path.join(ROOT, "res", "countries.sql")
NATIVE_NAMES_SRC = os.path.join(ROOT, "tools", "countries_native_names.cpp")
ISO_3166 = "/usr/share/iso-codes/json/iso_3166-1.json"
PROVIDERS = "/usr/share/mobile-broadband-provider-info/serviceproviders.xml"

COUNTRIES = """
AC AD AE AF AG AI AL AM AO AR AS AT AU AW AX AZ BA BB BD BE BF BG BH BI BJ BL BM BN BO BQ BR BS
BT BW BY BZ CA CC CD CF CG CH CI CK CL CM CN CO CR CU CV CW CX CY CZ DE DJ DK DM DO DZ EC EE EG
ER ES ET FI FJ FK FM FO FR GA GB GD GE GF GG GH GI GL GM GN GP GQ GR GT GU GW GY HK HN HR HT HU
ID IE IL IM IN IO IQ IR IS IT JE JM JO JP KE KG KH KI KM KN KP KR KW KY KZ LA LB LC LI LK LR LS
LT LU LV LY MA MC MD ME MF MG MH MK ML MM MN MO MP MQ MR MS MT MU MV MW MX MY MZ NA NC NE NF NG
NI NL NO NP NR NU NZ OM PA PE PF PG PH PK PL PM PR PS PT PW PY QA RE RO RS RU RW SA SB SC SD SE
SG SH SI SJ SK SL SM SN SO SR SS ST SV SX SY SZ TC TD TG TH TJ TK TL TM TN TO TR TT TV TW TZ UA
UG US UY UZ VA VC VE VG VI VN VU WF WS YE YT ZA ZM ZW
""".split()

# English names that ISO 3166-1 does not give.
ENGLISH_NAMES_BY_HAND = {"AC": "Ascension Island"}

# Where Qt 6.4's likely language of a territory is not the one its people read (Cherokee for the
# United States, Cornish for the United Kingdom) or has no name of the territory.
NATIVE_LANGUAGE_BY_HAND = {"GB": "en", "NG": "en", "PG": "en", "PY": "es", "US": "en"}

# sn: (pnum, numc, mmc, n). Everything else of these rows comes from the sources.
ROWS_FIXED = {
    "DE": ("49", "7,8,9,10,11,12", "262", "Germany"),
    "IT": ("39", "9,10", "222", "Italy"),
    "IN": ("91", "10", "404,405", "India"),
    "US": ("1", "10", "310,311,312,313,314,315,316", "United States"),
    "RU": ("7", "10", "250", "Russia"),
}

SCHEMA = """CREATE TABLE countries(sn CHAR(2) PRIMARY KEY, ln TEXT, pnum TEXT, mmc TEXT, numc TEXT, u2 TEXT, r1 TEXT, r2 TEXT, r3 TEXT, r4 TEXT, mnc_rx TEXT, n TEXT);
CREATE TABLE mmc_sn(mmc CHAR(3) PRIMARY KEY, sn CHAR(2));
"""
INDEXES = """CREATE INDEX index_countries_pnum on countries(pnum);
CREATE INDEX index_mmc_sn on mmc_sn(sn);
"""
COLUMNS = ["sn", "ln", "pnum", "mmc", "numc", "u2", "r1", "r2", "r3", "r4", "mnc_rx", "n"]


def package_version(name):
    return subprocess.run(["dpkg-query", "-W", "-f=${Version}", name],
                          capture_output=True, text=True, check=True).stdout


def english_names():
    with open(ISO_3166, encoding="utf-8") as f:
        entries = json.load(f)["3166-1"]
    names = {e["alpha_2"]: e.get("common_name", e["name"]) for e in entries}
    names.update(ENGLISH_NAMES_BY_HAND)
    return names


def native_names(codes):
    with tempfile.TemporaryDirectory() as tmp:
        exe = os.path.join(tmp, "native_names")
        flags = subprocess.run(["pkg-config", "--cflags", "--libs", "Qt6Core"],
                               capture_output=True, text=True, check=True).stdout.split()
        subprocess.run(["g++", "-std=c++17", "-fPIC", NATIVE_NAMES_SRC, "-o", exe] + flags, check=True)
        args = [c + ":" + NATIVE_LANGUAGE_BY_HAND[c] if c in NATIVE_LANGUAGE_BY_HAND else c for c in codes]
        out = subprocess.run([exe] + args, capture_output=True, check=True,
                             env=dict(os.environ, LC_ALL="C.UTF-8")).stdout.decode("utf-8")
    names = {}
    for line in out.splitlines():
        code, _, name = line.partition("\t")
        names[code] = name
    return names


def mobile_country_codes():
    """Each mobile country code goes to the country with the most networks under it (the
    provider data list a few networks of one country under a neighbour's code)."""
    networks = collections.Counter()  # (mcc, sn) -> number of networks
    mnc_widths = collections.defaultdict(collections.Counter)  # sn -> width -> count
    for country in ET.parse(PROVIDERS).getroot().iter("country"):
        sn = country.get("code", "").upper()
        if sn not in COUNTRIES:
            continue
        for net in country.iter("network-id"):
            networks[(net.get("mcc"), sn)] += 1
            mnc_widths[sn][len(net.get("mnc"))] += 1
    owner = {}
    for (mcc, sn), count in sorted(networks.items()):
        best = owner.get(mcc)
        if best is None or count > networks[(mcc, best)]:
            owner[mcc] = sn
    mnc_template = {sn: "0" * max(sorted(w.items()), key=lambda kv: kv[1])[0] for sn, w in mnc_widths.items()}
    return owner, mnc_template


def number_formats(meta):
    """The grouping columns r2 (patterns), r3 (replacements) and r4 (leading digits), each a
    list separated by semicolons; the program does not read them."""
    formats = meta.number_format
    r2 = ";".join(f.pattern for f in formats)
    r3 = ";".join(f.format for f in formats)
    r4 = ";".join(f.leading_digits_pattern[-1] if f.leading_digits_pattern else "" for f in formats)
    return r2, r3, r4


def build_rows():
    english = english_names()
    native = native_names(COUNTRIES)
    mcc_owner, mnc_template = mobile_country_codes()
    for sn, (_, _, mmc, _) in ROWS_FIXED.items():
        for code in mmc.split(","):
            mcc_owner[code] = sn

    rows = []
    for sn in COUNTRIES:
        meta = PhoneMetadata.metadata_for_region(sn)
        if meta is None:
            sys.exit("no numbering plan for " + sn)
        mobile = meta.mobile
        pattern = mobile.national_number_pattern if mobile is not None else None
        lengths = (mobile.possible_length if mobile is not None else None) or meta.general_desc.possible_length
        r2, r3, r4 = number_formats(meta)
        row = {
            "sn": sn,
            "ln": native.get(sn) or english[sn],
            "pnum": str(meta.country_code),
            "mmc": ",".join(sorted(m for m, owner in mcc_owner.items() if owner == sn)),
            "numc": ",".join(str(n) for n in lengths),
            "u2": meta.national_prefix or "",
            "r1": "(?:%s)" % pattern if pattern else "",
            "r2": r2,
            "r3": r3,
            "r4": r4,
            "mnc_rx": mnc_template.get(sn, ""),
            "n": english[sn],
        }
        if sn in ROWS_FIXED:
            row["pnum"], row["numc"], row["mmc"], row["n"] = ROWS_FIXED[sn]
        rows.append(row)
    return rows, sorted(mcc_owner.items())


def quote(text):
    return "'" + text.replace("'", "''") + "'"


def write_dump(rows, mcc_rows):
    lines = [
        "-- countries.db: made by tools/gen_countries_db.py; do not edit by hand.",
        "-- python3-phonenumbers %s, iso-codes %s, Qt %s locale data, mobile-broadband-provider-info %s."
        % (phonenumbers.__version__, package_version("iso-codes"), package_version("libqt6core6"),
           package_version("mobile-broadband-provider-info")),
        "BEGIN TRANSACTION;",
        SCHEMA.rstrip("\n"),
    ]
    for row in rows:
        lines.append("INSERT INTO countries VALUES(%s);" % ",".join(quote(row[c]) for c in COLUMNS))
    for mcc, sn in mcc_rows:
        lines.append("INSERT INTO mmc_sn VALUES(%s,%s);" % (quote(mcc), quote(sn)))
    lines.append(INDEXES.rstrip("\n"))
    lines.append("COMMIT;")
    with open(DUMP, "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(lines) + "\n")


def main():
    rows, mcc_rows = build_rows()
    write_dump(rows, mcc_rows)
    empty_r1 = [r["sn"] for r in rows if not r["r1"]]
    print("%d countries, %d mobile country codes, empty r1: %s" % (len(rows), len(mcc_rows), " ".join(empty_r1) or "none"))


if __name__ == "__main__":
    main()
