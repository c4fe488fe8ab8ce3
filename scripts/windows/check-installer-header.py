#!/usr/bin/env python3
"""check-installer-header.py SETUP.exe VERSION BITS: what the Kelmora installer holds, read from
the header that makensis compiled into it (NSIS 3, Unicode, solid LZMA), without running it:
  - the branding line of each language names Kelmora and its version, not NSIS;
  - the pages come in the order of Modern UI programs: welcome, licence, components, folder,
    Start-menu folder, progress, finish;
  - no language string keeps the quotes of its .nlf file (a progress line '"创建文件夹: " C:\\...');
  - the setup program's version information names its CompanyName.
Exits non-zero, saying what is wrong, when a check fails."""

import lzma
import re
import struct
import sys

# The kinds of NSIS's built-in pages (fileform.h: PWP_*); Modern UI's welcome, Start-menu and
# finish pages are custom ones.
LICENSE, COMPONENTS, DIRECTORY, PROGRESS, COMPLETED, CUSTOM = 0, 1, 2, 3, 5, 6
EXPECTED_PAGES = [CUSTOM, LICENSE, COMPONENTS, DIRECTORY, CUSTOM, PROGRESS, COMPLETED, CUSTOM]
PAGE_NAMES = {LICENSE: "licence", COMPONENTS: "components", DIRECTORY: "folder",
              PROGRESS: "progress", COMPLETED: "completed", CUSTOM: "custom", 4: "uninstall"}
# The language strings come in makensis's fixed order; ^Branding is the first.
BRANDING = 0
LANGUAGES = {0x0804: "SimpChinese", 0x0409: "English"}


def fail(problem):
    sys.exit(f"check-installer-header: {problem}")


def header_of(setup):
    first = setup.find(b"\xef\xbe\xad\xdeNullsoftInst")
    if first < 4:
        fail("no NSIS header found")
    header_length = struct.unpack_from("<i", setup, first + 16)[0]
    data = setup[first + 24:]
    props, dict_size = data[0], struct.unpack_from("<I", data, 1)[0]
    lzma1 = {"id": lzma.FILTER_LZMA1, "dict_size": dict_size, "lc": props % 9,
             "lp": props // 9 % 5, "pb": props // 45}
    try:
        out = lzma.LZMADecompressor(lzma.FORMAT_RAW, filters=[lzma1]).decompress(
            data[5:], max_length=header_length + 4)
    except lzma.LZMAError as error:
        fail(f"the header is not solid LZMA: {error}")
    length = struct.unpack_from("<I", out)[0]
    return out[4:4 + length]


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: check-installer-header.py SETUP.exe VERSION BITS")
    path, version, bits = sys.argv[1:]
    setup = open(path, "rb").read()
    header = header_of(setup)
    blocks = [struct.unpack_from("<II", header, 4 + 8 * k) for k in range(8)]
    (pages_at, page_count), strings_at, (tables_at, table_count), next_at = (
        blocks[0], blocks[3][0], blocks[4], blocks[5][0])

    # Each page is 16 ints: its dialog, its kind, ...
    pages = [struct.unpack_from("<2i", header, pages_at + 64 * k)[1] for k in range(page_count)]
    if pages != EXPECTED_PAGES:
        fail("the pages are " + ", ".join(PAGE_NAMES.get(p, str(p)) for p in pages) +
             "; expected " + ", ".join(PAGE_NAMES[p] for p in EXPECTED_PAGES))

    strings = header[strings_at:tables_at]

    def string(offset):
        end = offset * 2
        while strings[end:end + 2] != b"\0\0":
            end += 2
        return strings[offset * 2:end].decode("utf-16le", "replace")

    # A language table: its LANGID, two ints, then one offset per language string.
    entry = (next_at - tables_at) // table_count
    count = (entry - 10) // 4
    brandings = {"SimpChinese": f"Kelmora {version} ({bits} 位)",
                 "English": f"Kelmora {version} ({bits}-bit)"}
    for k in range(table_count):
        base = tables_at + entry * k
        language = LANGUAGES.get(struct.unpack_from("<H", header, base)[0])
        if not language:
            fail(f"a language table for LANGID {struct.unpack_from('<H', header, base)[0]:#x}")
        texts = [string(offset) if offset >= 0 else "" for offset in
                 struct.unpack_from(f"<{count}i", header, base + 10)]
        if texts[BRANDING] != brandings[language]:
            fail(f"the {language} branding line is \"{texts[BRANDING]}\", "
                 f"not \"{brandings[language]}\"")
        quoted = [text for text in texts if re.fullmatch(r'"[^"]*"\s+', text)]
        if quoted:
            fail(f"{language} strings keep their quotes: {quoted}")

    # The version information, UTF-16 in the resource section: the key, padding, its value.
    found = re.search("CompanyName".encode("utf-16le") + rb"(?:\0\0)+((?:[^\0].|.[^\0])+?)\0\0",
                      setup, re.DOTALL)
    company = found.group(1).decode("utf-16le", "replace") if found else ""
    if "Kelmora" not in company:
        fail(f"the version information names no CompanyName of Kelmora's (\"{company}\")")
    print(f"{path}: branding \"Kelmora {version}\", pages in Modern UI's order, "
          f"no quoted strings, CompanyName \"{company}\"")


main()
