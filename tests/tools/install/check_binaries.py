#!/usr/bin/env python3
"""Checks the shipped binaries of an installed package, as a venue's PC and
a developer reading a crash would meet them.

  check_binaries.py ALLOWED_IMPORTS BIN_DIR MAJOR.MINOR [DEBUG_DIR]

For each .dll and .exe in BIN_DIR:
- every import is allowed by ALLOWED_IMPORTS ([runtime] plus its own
  section; a binary without a section fails);
- the PE subsystem and OS versions are MAJOR.MINOR, the oldest Windows the
  package runs on;
- it is stripped (no COFF symbol table, no .debug_* section) and carries a
  .gnu_debuglink naming <file>.debug;
- with DEBUG_DIR: that file is there, its CRC is the one in the link, and it
  holds the debug information.
Executables must carry an asInvoker manifest; every binary a version record.
"""
import os
import re
import struct
import subprocess
import sys
import zlib


def parse_allowed(path):
    sections = {}
    current = None
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            m = re.fullmatch(r"\[(.+)\]", line)
            if m:
                current = sections.setdefault(m.group(1).lower(), {})
                continue
            if current is None:
                raise SystemExit(f"{path}:{number}: a line before any [section]")
            dll, *functions = line.split()
            current.setdefault(dll.lower(), set()).update(functions)
    return sections


def imports_of(binary):
    out = subprocess.run(["llvm-readobj", "--coff-imports", binary], check=True,
                         capture_output=True, text=True).stdout
    found = []
    module = None
    for line in out.splitlines():
        m = re.match(r"\s+Name: (\S+)", line)
        if m:
            module = m.group(1).lower()
        m = re.match(r"\s+Symbol: (\S*) \((\d+)\)", line)
        if m and module:
            # An import by ordinal has no name; "(n)" is then the ordinal.
            found.append((module, m.group(1) or f"#{m.group(2)}"))
    return found


class Pe:
    def __init__(self, data):
        self.data = data
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise ValueError("not a PE file")
        coff = pe + 4
        (_, self.section_count, _, self.symbol_table, self.symbol_count,
         optional_size, _) = struct.unpack_from("<HHIIIHH", data, coff)
        optional = coff + 20
        # PE32 optional header: OS version at 40, subsystem version at 48.
        self.os_version = struct.unpack_from("<HH", data, optional + 40)
        self.subsystem_version = struct.unpack_from("<HH", data, optional + 48)
        table = optional + optional_size
        strings = self.symbol_table + 18 * self.symbol_count
        self.sections = {}
        for i in range(self.section_count):
            raw = data[table + 40 * i:table + 40 * (i + 1)]
            name = raw[:8].rstrip(b"\0").decode("latin-1")
            if name.startswith("/"):
                # A long name lives in the string table after the symbols.
                at = strings + int(name[1:])
                name = data[at:data.index(b"\0", at)].decode("latin-1")
            virtual_size, _, raw_size, raw_at = struct.unpack_from("<IIII", raw, 8)
            self.sections[name] = data[raw_at:raw_at + min(raw_size, virtual_size or raw_size)]


def resources_of(binary):
    return subprocess.run(["llvm-readobj", "--coff-resources", binary], check=True,
                          capture_output=True, text=True).stdout


def manifest_text(dump):
    # The resource dump shows the manifest as hex lines with an ASCII column.
    at = dump.find("Type: MANIFEST")
    if at < 0:
        return ""
    return "".join(re.findall(r"\|(.{1,16})\|", dump[at:]))


def check(binary, allowed, version, debug_dir):
    name = os.path.basename(binary)
    problems = []
    own = allowed.get(name.lower())
    if own is None:
        return [f"{name}: no section in the allow-list"]
    runtime = allowed.get("runtime", {})
    for module, function in imports_of(binary):
        names = own.get(module, set()) | runtime.get(module, set())
        if function not in names and "*" not in names:
            problems.append(f"{name}: imports {module}!{function}, which the allow-list does not allow")

    with open(binary, "rb") as f:
        pe = Pe(f.read())
    for what, got in (("subsystem", pe.subsystem_version), ("OS", pe.os_version)):
        if "%d.%d" % got != version:
            problems.append(f"{name}: {what} version {got[0]}.{got[1]}, not {version}")
    if pe.symbol_count:
        problems.append(f"{name}: not stripped ({pe.symbol_count} COFF symbols)")
    debug_sections = sorted(s for s in pe.sections if s.startswith(".debug"))
    if debug_sections:
        problems.append(f"{name}: carries {', '.join(debug_sections)}")
    link = pe.sections.get(".gnu_debuglink")
    if link is None:
        problems.append(f"{name}: no .gnu_debuglink")
    else:
        linked = link[:link.index(b"\0")].decode("latin-1")
        # The CRC follows the name, its zero and padding to 4 bytes.
        crc_at = (len(linked) + 4) & ~3
        crc = struct.unpack_from("<I", link, crc_at)[0]
        if linked != name + ".debug":
            problems.append(f"{name}: debuglink names {linked!r}")
        elif debug_dir:
            path = os.path.join(debug_dir, linked)
            if not os.path.exists(path):
                problems.append(f"{name}: {linked} is not in the debug files")
            else:
                with open(path, "rb") as f:
                    debug = f.read()
                if zlib.crc32(debug) != crc:
                    problems.append(f"{name}: {linked} does not match the debuglink's CRC")
                if ".debug_info" not in Pe(debug).sections:
                    problems.append(f"{name}: {linked} holds no .debug_info")

    resources = resources_of(binary)
    if "Type: VERSIONINFO" not in resources:
        problems.append(f"{name}: no version record")
    if name.lower().endswith(".exe"):
        if 'level="asInvoker"' not in manifest_text(resources):
            problems.append(f"{name}: no manifest asking for asInvoker")
    return problems


def main():
    allowed_path, bin_dir, version = sys.argv[1:4]
    debug_dir = sys.argv[4] if len(sys.argv) > 4 else None
    allowed = parse_allowed(allowed_path)
    binaries = sorted(f for f in os.listdir(bin_dir) if f.lower().endswith((".dll", ".exe")))
    if not binaries:
        print(f"FAIL: no binaries in {bin_dir}")
        return 1
    problems = []
    for binary in binaries:
        problems += check(os.path.join(bin_dir, binary), allowed, version, debug_dir)
    for p in problems:
        print("FAIL:", p)
    print(f"{len(binaries)} binaries checked: {'ok' if not problems else str(len(problems)) + ' problems'}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
