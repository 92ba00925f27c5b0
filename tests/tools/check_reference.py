#!/usr/bin/env python3
"""The documents against the sources they describe.

docs/reference.md against src/frame/exports.table: the ordinals run from 1
without a gap; every export has one row in the behaviour tables (ordinal and
function name) and one row in the "Export names" table (ordinal and exact
exported name), no other ordinal appears in either, and the count of
namespace functions the page gives is the table's.

docs/reference.md and docs/venue-settings.schema.json against the library's
list of settings (printed as JSON by SETTINGS_PROGRAM): each getter and
setter row of a stored setting names its key, a number getter's row its
default and rule; the schema holds exactly the settings venue files may
carry, each with its type, default, range or length limit and key, takes
their names in any case, and is the very text venue_schema.py makes.

usage: check_reference.py EXPORTS_TABLE REFERENCE_MD SCHEMA SETTINGS_PROGRAM
"""
import json
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import venue_schema  # noqa: E402


def read_table(path):
    exports = {}
    for line in open(path, encoding="utf-8"):
        m = re.match(r"^(\d+)\s+(\S+)\s+(\S+)\s*$", line)
        if m:
            ordinal, name = int(m.group(1)), m.group(2)
            # ?GetCenterAddr@tavixconfig@@... -> GetCenterAddr; plain names as they are
            function = name[1:name.index("@")] if name.startswith("?") else name
            exports[ordinal] = (function, name)
    return exports


def read_reference(path):
    behaviour, names, problems = {}, {}, []
    cells = {}
    in_names = False
    for number, line in enumerate(open(path, encoding="utf-8"), 1):
        if line.startswith("## "):
            in_names = line.strip() == "## Export names"
            continue
        m = re.match(r"^\| (\d+) \| `([^`]+)` \|", line)
        if not m:
            continue
        ordinal, text = int(m.group(1)), m.group(2)
        rows = names if in_names else behaviour
        if ordinal in rows:
            problems.append(f"line {number}: ordinal {ordinal} appears twice in the same part")
        rows[ordinal] = text
        if not in_names:
            cells[ordinal] = [c.strip() for c in line.strip().strip("|").split("|")]
    return behaviour, names, problems, cells


def first_number(text):
    m = re.search(r"-?\d+", text)
    return int(m.group(0)) if m else None


def check_settings_in_reference(settings, exports, cells):
    """Each row of a stored setting: its key in the key column; a number
    getter's default and rule."""
    problems = []
    by_function = {exports[o][0]: o for o in exports}
    for s in settings:
        if not s["key"]:
            continue
        where = f"[{s['section']}] {s['key']}" if s["store"] == "ConfigFile" else f"`{s['key']}`"
        for prefix in ("Get", "Set"):
            ordinal = by_function.get(prefix + s["name"])
            if ordinal is None or ordinal not in cells:
                continue
            row = cells[ordinal]
            if len(row) < 6:
                problems.append(f"reference: {prefix}{s['name']}: the row has {len(row)} columns, not 6")
                continue
            if where not in row[4]:
                problems.append(f"reference: {prefix}{s['name']}: the key column does not say {where}")
            if prefix == "Get" and s["type"] != "Text":
                if first_number(row[5]) != s["default"]:
                    problems.append(f"reference: Get{s['name']}: default {row[5]!r}, the list says {s['default']}")
                says = {"NonZero": "≠ 0" in row[3] or "in place of 0" in row[3], "GreaterThanZero": "> 0" in row[3]}
                for rule, said in says.items():
                    if said != (s["rule"] == rule):
                        problems.append(f"reference: Get{s['name']}: the result column and the rule {s['rule']} differ")
    return problems


def check_schema(settings, schema, schema_text):
    """The venue schema: exactly what apply takes, as the list has it, and
    the very text venue_schema.py makes of the list."""
    problems = []
    properties = schema.get("properties", {})
    carried = {s["name"]: s for s in settings if s["venue"] != "No"}
    for name in sorted(set(properties) - set(carried)):
        problems.append(f"schema: {name} is no setting venue files carry")
    for name in sorted(set(carried) - set(properties)):
        problems.append(f"schema: {name} is missing")
    patterns = [re.compile(p) for p in schema.get("patternProperties", {})]
    for name in sorted(set(carried) & set(properties)):
        s, p = carried[name], properties[name]
        text = s["type"] == "Text"
        if p.get("type") != ("string" if text else "integer"):
            problems.append(f"schema: {name}: type {p.get('type')!r}, the list says {s['type']}")
        if text and p.get("maxLength") != s["max"]:
            problems.append(f"schema: {name}: maxLength {p.get('maxLength')}, the list says {s['max']}")
        if not text and p.get("default") != s["default"]:
            problems.append(f"schema: {name}: default {p.get('default')}, the list says {s['default']}")
        if not text:
            ranges = [p] + [a for a in p.get("anyOf", []) if "minimum" in a]
            if not any(r.get("minimum") == s["min"] and r.get("maximum") == s["max"] for r in ranges):
                problems.append(f"schema: {name}: the range is not the list's {s['min']} to {s['max']}")
        if text:
            pattern = p.get("pattern", "")  # \uXXXX reads the same in Python as in ECMA-262
            if not pattern or re.search(pattern, "10.8.0.1\t") or not re.search(pattern, "10.8.0.1 审计"):
                problems.append(f"schema: {name}: the pattern must take text and refuse control characters")
        if s["key"] not in p.get("description", ""):
            problems.append(f"schema: {name}: the description does not name {s['key']}")
        for spelling in (name.lower(), name.upper()):
            if not any(pattern.search(spelling) for pattern in patterns):
                problems.append(f"schema: {name}: no patternProperties entry takes {spelling}")
    made = venue_schema.text_of(venue_schema.generate(settings))
    if schema_text != made:
        problems.append("schema: not what tests/tools/venue_schema.py makes of the list; "
                        "run it with the settings program and the schema's path")
    return problems


def main():
    exports = read_table(sys.argv[1])
    behaviour, names, problems, cells = read_reference(sys.argv[2])
    if sorted(exports) != list(range(1, len(exports) + 1)):
        problems.append("the export table's ordinals do not run from 1 without a gap")
    namespaced = sum(1 for function, name in exports.values() if name.startswith("?"))
    m = re.search(r"(\d+) functions in namespace", open(sys.argv[2], encoding="utf-8").read())
    if not m or int(m.group(1)) != namespaced:
        problems.append(f"reference: the count of namespace functions is not given as {namespaced}")
    for part, rows, want in (("behaviour tables", behaviour, 0), ("Export names", names, 1)):
        for ordinal in sorted(set(exports) - set(rows)):
            problems.append(f"{part}: ordinal {ordinal} ({exports[ordinal][want]}) is missing")
        for ordinal in sorted(set(rows) - set(exports)):
            problems.append(f"{part}: ordinal {ordinal} ({rows[ordinal]}) is not in the export table")
        for ordinal in sorted(set(rows) & set(exports)):
            if rows[ordinal] != exports[ordinal][want]:
                problems.append(f"{part}: ordinal {ordinal} is {rows[ordinal]}, the table says {exports[ordinal][want]}")
    settings = json.loads(subprocess.run([sys.argv[4]], check=True, capture_output=True, text=True).stdout)
    problems += check_settings_in_reference(settings, exports, cells)
    schema_text = open(sys.argv[3], encoding="utf-8", newline="").read()
    problems += check_schema(settings, json.loads(schema_text), schema_text)
    for p in problems:
        print(p)
    if problems:
        return 1
    print(f"docs/reference.md matches the export table: {len(exports)} exports; "
          f"it and the venue schema match the list of {len(settings)} settings")
    return 0


if __name__ == "__main__":
    sys.exit(main())
