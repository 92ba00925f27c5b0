#!/usr/bin/env python3
"""The JSON Schema of venue files (docs/venue-settings.schema.json), made
from the library's list of settings as SETTINGS_PROGRAM prints it.

usage: venue_schema.py SETTINGS_PROGRAM            prints the schema
       venue_schema.py SETTINGS_PROGRAM FILE       writes it to FILE

check_reference.py holds the committed schema to exactly this text.
"""
import json
import subprocess
import sys

# A text holds no control character, as tavixcfg checks it.
NO_CONTROL_CHARACTERS = "^[^\\u0000-\\u001f\\u007f]*$"


def read_settings(program):
    return json.loads(subprocess.run([program], check=True, capture_output=True, text=True).stdout)


def any_case(name):
    """An ECMA-262 pattern for the name in any case: tavixcfg matches names
    without regard to case, and JSON Schema patterns have no flag for it."""
    return "^" + "".join(f"[{c.upper()}{c.lower()}]" if c.isalpha() else c for c in name) + "$"


def where(s):
    if s["store"] == "ConfigFile":
        return f"NetbarCfg.ini [{s['section']}] {s['key']}"
    return f"Environment store {s['key']}"


def rule(s):
    if s["rule"] == "NonZero":
        return f" A stored 0 reads as {s['fallback']}."
    if s["rule"] == "GreaterThanZero":
        return f" A stored 0 or less reads as {s['fallback']}."
    if s["rule"] == "ProfileText":
        return " Readers get it without surrounding blanks or one pair of quotes."
    return ""


def property_of(s):
    text = s["type"] == "Text"
    description = f"{s['meaning']} ({s['meaning_zh']}). {where(s)}.{rule(s)}"
    if s["venue"] == "Applied":
        description = "Not exported: it belongs to one PC; apply takes it from a file written for that PC. " + description
    p = {"description": description}
    if text:
        p.update({"type": "string", "maxLength": s["max"], "pattern": NO_CONTROL_CHARACTERS})
    else:
        p["type"] = "integer"
        if s["min"] <= s["default"] <= s["max"]:
            p.update({"minimum": s["min"], "maximum": s["max"]})
        else:
            # What a PC has with nothing set (-1: none) comes in every export, so apply takes it too.
            p["anyOf"] = [{"minimum": s["min"], "maximum": s["max"]}, {"const": s["default"]}]
        p["default"] = s["default"]
    return p


def generate(settings):
    carried = [s for s in settings if s["venue"] != "No"]
    pattern_properties = {"^\\$[Ss][Cc][Hh][Ee][Mm][Aa]$": {
        "description": "The schema an editor checks the file with; tavixcfg passes over it.", "type": "string"}}
    for s in carried:
        pattern_properties[any_case(s["name"])] = {"$ref": f"#/properties/{s['name']}"}
    return {
        "$schema": "https://json-schema.org/draft/2020-12/schema",
        "$id": "https://tavix.example/schemas/venue-settings.schema.json",
        "title": "TavixConfigSet venue settings",
        "description": (
            "The file of `tavixcfg export` and `tavixcfg apply`: one JSON object of setting name to value. "
            "An editor suggests the names as `tavixcfg help` spells them; tavixcfg matches names without regard "
            "to case, and so does this schema (patternProperties), but a name may appear once in any spelling, "
            "which only tavixcfg checks. Numbers are whole and within the range given for each setting "
            "(`tavixcfg apply --force` takes any 32-bit value). Texts are UTF-8, hold no control character "
            "and must be text of the PC's ANSI code page; maxLength counts bytes in that code page."),
        "type": "object",
        "properties": {s["name"]: property_of(s) for s in carried},
        "patternProperties": pattern_properties,
        "additionalProperties": False,
    }


def text_of(schema):
    return json.dumps(schema, indent=2, ensure_ascii=False) + "\n"


def main():
    text = text_of(generate(read_settings(sys.argv[1])))
    if len(sys.argv) > 2:
        with open(sys.argv[2], "w", encoding="utf-8", newline="\n") as out:
            out.write(text)
    else:
        sys.stdout.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
