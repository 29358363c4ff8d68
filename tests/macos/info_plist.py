#!/usr/bin/env python3
"""Checks the information property list that a macOS executable carries.

Usage: info_plist.py EXECUTABLE PLIST

The section __info_plist of segment __TEXT must hold exactly the bytes of
PLIST, parse as a property list, and have exactly the four keys of the speech
helper with its bundle name and its two permission texts; the bundle
identifier is a reverse-DNS prefix followed by ".speech-helper", and the same
prefix names the helper's state queue (its label, followed by
".speech.state", is in the executable). Prints one PASS or FAIL line per
finding; exit status 0 when all passed, 1 otherwise, 2 on usage.
"""
import plistlib
import struct
import sys

LC_SEGMENT_64 = 0x19
MH_MAGIC_64 = 0xFEEDFACF

EXPECTED_TEXTS = {
    "CFBundleName": "zem-speech",
    "NSMicrophoneUsageDescription": "ZEM Studio 需要使用麦克风，用于你主动开启的语音输入和许愿语音。",
    "NSSpeechRecognitionUsageDescription":
        "ZEM Studio 需要使用系统语音识别，用于在许愿模式里实时把你说的话转成文字（支持离线）。",
}
KEYS = {"CFBundleIdentifier", *EXPECTED_TEXTS}
ID_SUFFIX = ".speech-helper"


def section(image, segment, name):
    """The bytes of a section of a thin 64-bit Mach-O image, or None."""
    magic, _, _, _, ncmds, _, _, _ = struct.unpack_from("<IiiIIIII", image, 0)
    if magic != MH_MAGIC_64:
        return None
    offset = 32
    for _ in range(ncmds):
        cmd, cmdsize = struct.unpack_from("<II", image, offset)
        if cmd == LC_SEGMENT_64:
            nsects = struct.unpack_from("<I", image, offset + 64)[0]
            for i in range(nsects):
                at = offset + 72 + 80 * i
                sectname = image[at:at + 16].rstrip(b"\0").decode()
                segname = image[at + 16:at + 32].rstrip(b"\0").decode()
                size, fileoff = struct.unpack_from("<QI", image, at + 40)
                if (segname, sectname) == (segment, name):
                    return image[fileoff:fileoff + size]
        offset += cmdsize
    return None


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    with open(argv[1], "rb") as f:
        image = f.read()
    with open(argv[2], "rb") as f:
        expected = f.read()
    failures = []

    def check(ok, what):
        print(("PASS " if ok else "FAIL ") + what)
        if not ok:
            failures.append(what)

    embedded = section(image, "__TEXT", "__info_plist")
    check(embedded is not None, "__TEXT,__info_plist present")
    if embedded is None:
        return 1
    check(embedded == expected, "__TEXT,__info_plist is byte for byte " + argv[2])
    try:
        plist = plistlib.loads(embedded)
    except Exception as error:  # any parse failure is the finding
        check(False, "__TEXT,__info_plist parses as a property list (%s)" % error)
        return 1
    check(embedded.startswith(b'<?xml version="1.0" encoding="UTF-8"?>'), "XML property list, UTF-8")
    check(isinstance(plist, dict) and set(plist) == KEYS,
          "exactly the keys " + ", ".join(sorted(KEYS)))
    for key, text in EXPECTED_TEXTS.items():
        check(isinstance(plist, dict) and plist.get(key) == text, key + " holds its text")
    identifier = plist.get("CFBundleIdentifier") if isinstance(plist, dict) else None
    prefix = identifier[:-len(ID_SUFFIX)] if isinstance(identifier, str) and identifier.endswith(ID_SUFFIX) else ""
    check(prefix.count(".") >= 1 and all(prefix.split(".")),
          "CFBundleIdentifier is a reverse-DNS prefix and " + ID_SUFFIX)
    label = (prefix + ".speech.state").encode()
    check(bool(prefix) and b"\0" + label + b"\0" in image,
          "the state queue's label has the same prefix (" + label.decode() + ")")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
