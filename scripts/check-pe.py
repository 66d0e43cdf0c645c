#!/usr/bin/python3
"""Checks a shipped program by reading its PE file (Debian: python3-pefile).

    check-pe.py --machine i386|x86-64 --execution-level LEVEL --version X.Y.Z
                --name NAME --description-ja TEXT --description-en TEXT
                [--forbid DIR]... PROGRAM.exe

The program must be a PE of that machine that imports only Windows system
libraries; carry no debug sections and no symbol table, only a link to its
symbol file NAME.exe.debug, which lies beside it; hold none of the given
folders (this machine's source and build folders) in its bytes; carry an
application manifest with that execution level, common controls 6, DPI
awareness and Windows 7 to 11; and a version resource in Japanese and English
with that version, file name and description. Every failed check is printed;
the exit code is 1 when any failed.
"""
import argparse
import os
import sys
import xml.etree.ElementTree as ET

import pefile

MACHINES = {"i386": pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_I386"],
            "x86-64": pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_AMD64"]}
SYSTEM_LIBRARIES = {
    "kernel32.dll", "user32.dll", "gdi32.dll", "advapi32.dll", "shell32.dll", "shlwapi.dll",
    "ole32.dll", "oleaut32.dll", "activeds.dll", "ws2_32.dll", "comctl32.dll", "comdlg32.dll",
    "version.dll", "msvcrt.dll", "ntdll.dll", "secur32.dll", "netapi32.dll", "userenv.dll",
    "uxtheme.dll"}
RT_MANIFEST = 24
RT_VERSION = 16
MANIFEST_ID = 1  # CREATEPROCESS_MANIFEST_RESOURCE_ID
COFF_SYMBOL_SIZE = 18
ASM_V1 = "{urn:schemas-microsoft-com:asm.v1}"
ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"
COMPAT = "{urn:schemas-microsoft-com:compatibility.v1}"
WINDOWS_7_TO_11 = {
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  # 7
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  # 8
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  # 8.1
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  # 10 and 11
}
JAPANESE_UNICODE = "041104b0"
ENGLISH_UNICODE = "040904b0"


class Checker:
    def __init__(self, path):
        self.path = path
        self.failures = []

    def expect(self, condition, message):
        if not condition:
            self.failures.append(message)
        return condition


def resource_data(pe, type_id, name_id):
    """The bytes of the first language of resource type/name, or None."""
    if not hasattr(pe, "DIRECTORY_ENTRY_RESOURCE"):
        return None
    for rtype in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if rtype.id != type_id:
            continue
        for name in rtype.directory.entries:
            if name.id == name_id:
                entry = name.directory.entries[0].data.struct
                return pe.get_data(entry.OffsetToData, entry.Size)
    return None


def check_machine_and_imports(c, pe, machine):
    c.expect(pe.FILE_HEADER.Machine == MACHINES[machine],
             f"machine is {pefile.MACHINE_TYPE.get(pe.FILE_HEADER.Machine)}, not {machine}")
    for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", []):
        dll = entry.dll.decode("ascii", "replace").lower()
        c.expect(dll in SYSTEM_LIBRARIES, f"imports {dll}, which is not a Windows system library")


def section_names(pe, data):
    """{name: section}; a name longer than eight bytes is stored as "/offset"
    into the COFF string table, which follows the symbol table."""
    header = pe.FILE_HEADER
    strings = header.PointerToSymbolTable + header.NumberOfSymbols * COFF_SYMBOL_SIZE
    names = {}
    for section in pe.sections:
        name = section.Name.rstrip(b"\0")
        if name.startswith(b"/") and header.PointerToSymbolTable:
            start = strings + int(name[1:])
            name = data[start:data.index(b"\0", start)]
        names[name.decode("ascii", "replace")] = section
    return names


def check_symbols_split(c, pe, data, name):
    sections = section_names(pe, data)
    for section in sections:
        c.expect(not section.startswith((".debug", ".zdebug")), f"carries the debug section {section}")
    c.expect(pe.FILE_HEADER.NumberOfSymbols == 0, f"carries {pe.FILE_HEADER.NumberOfSymbols} symbols")
    links = [s for n, s in sections.items() if n == ".gnu_debuglink"]
    if c.expect(len(links) == 1, "has no link to its symbol file (.gnu_debuglink)"):
        linked = links[0].get_data().split(b"\0", 1)[0].decode("ascii", "replace")
        c.expect(linked == f"{name}.exe.debug", f"links to the symbol file {linked!r}, not {name}.exe.debug")
        c.expect(os.path.isfile(os.path.join(os.path.dirname(c.path), linked)),
                 f"its symbol file {linked} is not beside it")


def check_no_build_paths(c, data, folders):
    for folder in folders:
        folder = folder.rstrip("/")
        for encoding in ("utf-8", "utf-16-le"):
            for form in {folder, folder.replace("/", "\\")}:
                c.expect(form.encode(encoding) not in data,
                         f"holds the build machine's folder {form} ({encoding})")


def check_manifest(c, pe, level):
    data = resource_data(pe, RT_MANIFEST, MANIFEST_ID)
    if not c.expect(data is not None, "has no application manifest (RT_MANIFEST 1)"):
        return
    root = ET.fromstring(data)
    levels = [e.get("level") for e in root.iter(f"{ASM_V3}requestedExecutionLevel")]
    c.expect(levels == [level], f"requests the execution level {levels}, not {level}")
    controls = [e.get("version") for e in root.iter(f"{ASM_V1}assemblyIdentity")
                if e.get("name") == "Microsoft.Windows.Common-Controls"]
    c.expect(controls == ["6.0.0.0"], f"depends on common controls {controls}, not 6.0.0.0")
    dpi = [e.text for e in root.iter() if e.tag.endswith("}dpiAware")]
    c.expect(dpi == ["true"], f"declares dpiAware {dpi}, not true")
    systems = {e.get("Id") for e in root.iter(f"{COMPAT}supportedOS")}
    c.expect(systems == WINDOWS_7_TO_11, f"declares the systems {sorted(systems)}, not Windows 7 to 11")


def version_strings(pe):
    """{lang_codepage: {key: value}} of the version resource."""
    tables = {}
    for info in getattr(pe, "FileInfo", []):
        for entry in info:
            for table in getattr(entry, "StringTable", []):
                tables[table.LangID.decode().lower()] = {
                    k.decode(): v.decode() for k, v in table.entries.items()}
    return tables


def check_version(c, pe, args):
    if not c.expect(hasattr(pe, "VS_FIXEDFILEINFO"), "has no version resource"):
        return
    fixed = pe.VS_FIXEDFILEINFO[0]
    numbers = [int(n) for n in args.version.split(".")] + [0]
    packed = ((numbers[0] << 16) | numbers[1], (numbers[2] << 16) | numbers[3])
    c.expect((fixed.FileVersionMS, fixed.FileVersionLS) == packed, "file version differs from the project's")
    c.expect((fixed.ProductVersionMS, fixed.ProductVersionLS) == packed, "product version differs from the project's")
    tables = version_strings(pe)
    descriptions = {JAPANESE_UNICODE: args.description_ja, ENGLISH_UNICODE: args.description_en}
    for lang, description in descriptions.items():
        table = tables.get(lang)
        if not c.expect(table is not None, f"version resource has no string table {lang}"):
            continue
        expected = {"FileVersion": args.version, "ProductVersion": args.version,
                    "OriginalFilename": f"{args.name}.exe", "FileDescription": description}
        for key, value in expected.items():
            c.expect(table.get(key) == value, f"{lang} {key} is {table.get(key)!r}, not {value!r}")
        for key in ("CompanyName", "ProductName", "LegalCopyright"):
            c.expect(bool(table.get(key)), f"{lang} {key} is empty")
    c.expect(tables.get(JAPANESE_UNICODE, {}).get("ProductName") != tables.get(ENGLISH_UNICODE, {}).get("ProductName"),
             "the Japanese product name is the English one")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--machine", choices=sorted(MACHINES), required=True)
    parser.add_argument("--execution-level", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--name", required=True)
    parser.add_argument("--description-ja", required=True)
    parser.add_argument("--description-en", required=True)
    parser.add_argument("--forbid", action="append", default=[])
    parser.add_argument("program")
    args = parser.parse_args()

    with open(args.program, "rb") as f:
        data = f.read()
    pe = pefile.PE(data=data)
    c = Checker(args.program)
    check_machine_and_imports(c, pe, args.machine)
    check_symbols_split(c, pe, data, args.name)
    check_no_build_paths(c, data, args.forbid)
    check_manifest(c, pe, args.execution_level)
    check_version(c, pe, args)
    for failure in c.failures:
        print(f"{args.program}: {failure}", file=sys.stderr)
    if not c.failures:
        print(f"{args.program}: {args.machine}, {args.execution_level}, version {args.version}, "
              "system imports only, symbols split off, no build paths")
    return 1 if c.failures else 0


if __name__ == "__main__":
    sys.exit(main())
