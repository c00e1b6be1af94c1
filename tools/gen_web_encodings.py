#!/usr/bin/env python3
"""Writes src/characterencodings/web_encoding_tables.hpp: the labels of the web's encodings (the
WHATWG Encoding Standard) and the code points of its single-byte encodings, bytes 80-FF.

Labels: written below once, as the standard lists them. When pip's copy of the webencodings
package is importable, the script checks the labels against its table too (an older edition of
the same list: every label there must be here, naming the same encoding, but for the labels
the standard has moved since, listed in MOVED_SINCE).

Code points: Python's standard codecs, with the standard's departures from them made explicit:
  - windows-874 and windows-1250 to 1258: a byte from 80 to 9F that the codec leaves undefined
    reads as the C1 control of the same number (U+0081 for 81, and so on);
  - windows-1255 CA reads as U+05BA (HEBREW POINT HOLAM HASER FOR VAV);
  - KOI8-U AE and BE read as U+045E and U+040E (the KOI8-RU letters), where the codec has box
    drawing characters;
  - every other byte a codec leaves undefined reads as U+FFFD, as the standard's decoders read a
    byte without an index entry;
  - x-user-defined, which Python lacks, reads 80-FF as U+F780 to U+F7FF.
The script checks that the codec says what these departures replace, so a change in Python's
data cannot slip into the tables unnoticed.

Usage: gen_web_encodings.py [--check] [output]
  --check  compare with the existing output instead of writing it; exit 1 on a difference.
"""
import codecs
import sys

from generated_file import write_or_check

# Encoding name -> labels, in the standard's order of encodings.
LABELS = {
    "UTF-8": ["unicode-1-1-utf-8", "unicode11utf8", "unicode20utf8", "utf-8", "utf8",
              "x-unicode20utf8"],
    "IBM866": ["866", "cp866", "csibm866", "ibm866"],
    "ISO-8859-2": ["csisolatin2", "iso-8859-2", "iso-ir-101", "iso8859-2", "iso88592",
                   "iso_8859-2", "iso_8859-2:1987", "l2", "latin2"],
    "ISO-8859-3": ["csisolatin3", "iso-8859-3", "iso-ir-109", "iso8859-3", "iso88593",
                   "iso_8859-3", "iso_8859-3:1988", "l3", "latin3"],
    "ISO-8859-4": ["csisolatin4", "iso-8859-4", "iso-ir-110", "iso8859-4", "iso88594",
                   "iso_8859-4", "iso_8859-4:1988", "l4", "latin4"],
    "ISO-8859-5": ["csisolatincyrillic", "cyrillic", "iso-8859-5", "iso-ir-144", "iso8859-5",
                   "iso88595", "iso_8859-5", "iso_8859-5:1988"],
    "ISO-8859-6": ["arabic", "asmo-708", "csiso88596e", "csiso88596i", "csisolatinarabic",
                   "ecma-114", "iso-8859-6", "iso-8859-6-e", "iso-8859-6-i", "iso-ir-127",
                   "iso8859-6", "iso88596", "iso_8859-6", "iso_8859-6:1987"],
    "ISO-8859-7": ["csisolatingreek", "ecma-118", "elot_928", "greek", "greek8", "iso-8859-7",
                   "iso-ir-126", "iso8859-7", "iso88597", "iso_8859-7", "iso_8859-7:1987",
                   "sun_eu_greek"],
    "ISO-8859-8": ["csiso88598e", "csisolatinhebrew", "hebrew", "iso-8859-8", "iso-8859-8-e",
                   "iso-ir-138", "iso8859-8", "iso88598", "iso_8859-8", "iso_8859-8:1988",
                   "visual"],
    "ISO-8859-8-I": ["csiso88598i", "iso-8859-8-i", "logical"],
    "ISO-8859-10": ["csisolatin6", "iso-8859-10", "iso-ir-157", "iso8859-10", "iso885910", "l6",
                    "latin6"],
    "ISO-8859-13": ["iso-8859-13", "iso8859-13", "iso885913"],
    "ISO-8859-14": ["iso-8859-14", "iso8859-14", "iso885914"],
    "ISO-8859-15": ["csisolatin9", "iso-8859-15", "iso8859-15", "iso885915", "iso_8859-15",
                    "l9"],
    "ISO-8859-16": ["iso-8859-16"],
    "KOI8-R": ["cskoi8r", "koi", "koi8", "koi8-r", "koi8_r"],
    "KOI8-U": ["koi8-ru", "koi8-u"],
    "macintosh": ["csmacintosh", "mac", "macintosh", "x-mac-roman"],
    "windows-874": ["dos-874", "iso-8859-11", "iso8859-11", "iso885911", "tis-620",
                    "windows-874"],
    "windows-1250": ["cp1250", "windows-1250", "x-cp1250"],
    "windows-1251": ["cp1251", "windows-1251", "x-cp1251"],
    "windows-1252": ["ansi_x3.4-1968", "ascii", "cp1252", "cp819", "csisolatin1", "ibm819",
                     "iso-8859-1", "iso-ir-100", "iso8859-1", "iso88591", "iso_8859-1",
                     "iso_8859-1:1987", "l1", "latin1", "us-ascii", "windows-1252", "x-cp1252"],
    "windows-1253": ["cp1253", "windows-1253", "x-cp1253"],
    "windows-1254": ["cp1254", "csisolatin5", "iso-8859-9", "iso-ir-148", "iso8859-9",
                     "iso88599", "iso_8859-9", "iso_8859-9:1989", "l5", "latin5", "windows-1254",
                     "x-cp1254"],
    "windows-1255": ["cp1255", "windows-1255", "x-cp1255"],
    "windows-1256": ["cp1256", "windows-1256", "x-cp1256"],
    "windows-1257": ["cp1257", "windows-1257", "x-cp1257"],
    "windows-1258": ["cp1258", "windows-1258", "x-cp1258"],
    "x-mac-cyrillic": ["x-mac-cyrillic", "x-mac-ukrainian"],
    "GBK": ["chinese", "csgb2312", "csiso58gb231280", "gb2312", "gb_2312", "gb_2312-80", "gbk",
            "iso-ir-58", "x-gbk"],
    "gb18030": ["gb18030"],
    "Big5": ["big5", "big5-hkscs", "cn-big5", "csbig5", "x-x-big5"],
    "EUC-JP": ["cseucpkdfmtjapanese", "euc-jp", "x-euc-jp"],
    "ISO-2022-JP": ["csiso2022jp", "iso-2022-jp"],
    "Shift_JIS": ["csshiftjis", "ms932", "ms_kanji", "shift-jis", "shift_jis", "sjis",
                  "windows-31j", "x-sjis"],
    "EUC-KR": ["cseuckr", "csksc56011987", "euc-kr", "iso-ir-149", "korean", "ks_c_5601-1987",
               "ks_c_5601-1989", "ksc5601", "ksc_5601", "windows-949"],
    "replacement": ["csiso2022kr", "hz-gb-2312", "iso-2022-cn", "iso-2022-cn-ext", "iso-2022-kr",
                    "replacement"],
    "UTF-16BE": ["unicodefffe", "utf-16be"],
    "UTF-16LE": ["csunicode", "iso-10646-ucs-2", "ucs-2", "unicode", "unicodefeff", "utf-16",
                 "utf-16le"],
    "x-user-defined": ["x-user-defined"],
}

# Single-byte encodings and the Python codec each is read from (None: built here).
SINGLE_BYTE = {
    "IBM866": "cp866", "ISO-8859-2": "iso8859_2", "ISO-8859-3": "iso8859_3",
    "ISO-8859-4": "iso8859_4", "ISO-8859-5": "iso8859_5", "ISO-8859-6": "iso8859_6",
    "ISO-8859-7": "iso8859_7", "ISO-8859-8": "iso8859_8", "ISO-8859-8-I": "iso8859_8",
    "ISO-8859-10": "iso8859_10", "ISO-8859-13": "iso8859_13", "ISO-8859-14": "iso8859_14",
    "ISO-8859-15": "iso8859_15", "ISO-8859-16": "iso8859_16", "KOI8-R": "koi8_r",
    "KOI8-U": "koi8_u", "macintosh": "mac_roman", "windows-874": "cp874",
    "windows-1250": "cp1250", "windows-1251": "cp1251", "windows-1252": "cp1252",
    "windows-1253": "cp1253", "windows-1254": "cp1254", "windows-1255": "cp1255",
    "windows-1256": "cp1256", "windows-1257": "cp1257", "windows-1258": "cp1258",
    "x-mac-cyrillic": "mac_cyrillic", "x-user-defined": None,
}

# Labels the standard has moved to another encoding since webencodings' edition.
MOVED_SINCE = {"hz-gb-2312": "replacement", "csiso2022kr": "replacement", "iso-2022-kr": "replacement"}

# encoding: {byte: (what the codec says, None when undefined; what the standard says)}
DEPARTURES = {
    "windows-1255": {0xCA: (None, 0x05BA)},
    "KOI8-U": {0xAE: (0x255D, 0x045E), 0xBE: (0x256C, 0x040E)},
}


def fail(message):
    sys.exit("gen_web_encodings.py: " + message)


def normalise(label):
    # As quill's normalizeEncodingName: lower case, without spaces, hyphens and underscores.
    return "".join(c for c in label.lower() if c not in " -_")


def decode(codec, byte):
    try:
        text = bytes([byte]).decode(codec)
    except UnicodeDecodeError:
        return None
    if len(text) != 1:
        fail("%s byte %02X decodes to %d code points" % (codec, byte, len(text)))
    return ord(text)


def high_table(name):
    codec = SINGLE_BYTE[name]
    if codec is None:
        return [0xF780 + byte - 0x80 for byte in range(0x80, 0x100)]
    for byte in range(0x80):
        if decode(codec, byte) != byte:
            fail("%s byte %02X is not ASCII" % (codec, byte))
    table = []
    for byte in range(0x80, 0x100):
        cp = decode(codec, byte)
        departure = DEPARTURES.get(name, {}).get(byte)
        if departure is not None:
            if cp != departure[0]:
                fail("%s byte %02X is %s, expected %s" % (codec, byte, cp, departure[0]))
            cp = departure[1]
        elif cp is None:
            cp = byte if name.startswith("windows-") and byte < 0xA0 else 0xFFFD
        table.append(cp)
    return table


def labels():
    out = {}
    for name, names in LABELS.items():
        for label in names:
            key = normalise(label)
            if out.get(key, name) != name:
                fail("label %r names both %s and %s" % (label, out[key], name))
            out[key] = name
    try:
        from pip._vendor.webencodings.labels import LABELS as older
    except ImportError:
        older = {}
    canonical = {n.lower(): n for n in LABELS}
    for label, name in older.items():
        if label in MOVED_SINCE:
            name = MOVED_SINCE[label]
        if out.get(normalise(label)) != canonical.get(name.lower()):
            fail("webencodings reads %r as %s, the table here as %s"
                 % (label, name, out.get(normalise(label))))
    return sorted(out.items())


def identifier(name):
    return "web" + "".join(part.capitalize() for part in
                           name.replace("-", " ").replace("_", " ").split())


def emit(name, table):
    lines = ["// %s bytes 80-FF." % name,
             "inline constexpr std::array<char32_t, 128> %s = {" % identifier(name)]
    for i in range(0, 128, 8):
        lines.append("    " + " ".join("0x%04X," % cp for cp in table[i:i + 8]))
    lines.append("};")
    return "\n".join(lines) + "\n"


def generate():
    parts = [
        "// Generated by tools/gen_web_encodings.py from Python's codecs; do not edit.\n",
        "#pragma once\n\n#include <array>\n#include <string_view>\n\n",
        "namespace quill::characterencodings::detail {\n\n",
        "// clang-format off\n",
    ]
    for name in SINGLE_BYTE:
        parts += [emit(name, high_table(name)), "\n"]
    parts += [
        "// A single-byte encoding of the web and its bytes 80-FF.\n",
        "struct WebSingleByte {\n    std::string_view name;\n",
        "    const std::array<char32_t, 128>* high;\n};\n\n",
        "inline constexpr WebSingleByte kWebSingleByte[] = {\n",
    ]
    for name in SINGLE_BYTE:
        parts.append('    {"%s", &%s},\n' % (name, identifier(name)))
    parts += [
        "};\n\n",
        "// A label, normalised as normalizeEncodingName does, and the encoding it names.\n",
        "struct WebLabel {\n    std::string_view label;\n    std::string_view encoding;\n};\n\n",
        "// Sorted by label.\n",
        "inline constexpr WebLabel kWebLabels[] = {\n",
    ]
    for label, name in labels():
        parts.append('    {"%s", "%s"},\n' % (label, name))
    parts.append("};\n// clang-format on\n\n} // namespace quill::characterencodings::detail\n")
    return "".join(parts)


def main(argv):
    write_or_check(argv, "src/characterencodings/web_encoding_tables.hpp", generate(), "gen_web_encodings.py")


if __name__ == "__main__":
    main(sys.argv[1:])
