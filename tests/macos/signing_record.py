#!/usr/bin/env python3
"""Checks what the codesign stand-in (record-codesign.sh) recorded in a build.

Usage: signing_record.py RECORD DIGESTS ENTITLEMENTS PLIST NAME=FILE...

RECORD holds one line per codesign call (each argument in brackets), DIGESTS
one per call with the SHA-256 of the signed file at that moment and its path. Every FILE (the programs as
built and as installed) must be signed exactly once, with exactly
--force --sign - --identifier studio.zem.NAME-helper --options runtime
--entitlements ENTITLEMENTS FILE; zem-speech's identifier must also be the
CFBundleIdentifier of PLIST, the property list it carries. Nothing else may
be signed, and nothing may change a file after its signing (a strip after
the signature would void it on a Mac): its digest now is the one recorded.

Then the same check runs on copies of the record with one fault each (a
signature missing, doubled, under another identifier, without the hardened
runtime or the entitlements, of another file, a file changed after its
signing) and must reject every one, so that a pass above says something.

Prints PASS and FAIL lines; exit status 0 when all passed, 1 otherwise, 2 on
usage.
"""
import hashlib
import plistlib
import sys


def words(line):
    """The arguments of one recorded call."""
    line = line.rstrip("\n")
    if not (line.startswith("[") and line.endswith("]")):
        return None
    return line[1:-1].split("][")


def wanted_words(name, path, entitlements):
    return ["--force", "--sign", "-", "--identifier", "studio.zem.%s-helper" % name[len("zem-"):],
            "--options", "runtime", "--entitlements", entitlements, path]


def problems(record, digests, files, entitlements, current):
    """What is wrong with a record: a list of texts, empty when it is sound.

    record and digests are lists of lines (the calls of a parallel build in
    any order); files maps each path to its program's name; current maps
    each path to the digest of the file now."""
    found = []
    calls, taken = {}, {}
    for line in record:
        args = words(line)
        if not args:
            found.append("a call is not a recorded argument list: %r" % line)
            continue
        calls.setdefault(args[-1], []).append(args)
    for line in digests:
        digest, _, path = line.rstrip("\n").partition("  ")
        taken.setdefault(path, []).append(digest)
    for path, name in sorted(files.items()):
        signed = calls.pop(path, [])
        if len(signed) != 1:
            found.append("%s signed %d times, not once" % (path, len(signed)))
            continue
        want = wanted_words(name, path, entitlements)
        if signed[0] != want:
            found.append("%s signed as %s, not %s" % (path, " ".join(signed[0]), " ".join(want)))
        if taken.get(path) != [current[path]]:
            found.append("%s changed after its signing (digest %s then, %s now)"
                         % (path, " ".join(taken.get(path, ["(none)"])), current[path]))
    for path in sorted(calls):
        found.append("%s signed too, which is none of the programs" % path)
    return found


def faults(record, digests, files):
    """Copies of a sound record, each with one fault: (what, record, digests)."""
    first = next(at for at, line in enumerate(record) if words(line)[-1] in files)
    args = words(record[first])
    path = args[-1]

    def with_call(new_args):
        changed = list(record)
        changed[first] = "[" + "][".join(new_args) + "]\n"
        return changed

    def without(option):  # the option and its value
        at = args.index(option)
        return args[:at] + args[at + 2:]

    identifier = args.index("--identifier") + 1
    other_identifier = args[:identifier] + [args[identifier].replace("-helper", "")] + args[identifier + 1:]
    own_digest = [line for line in digests if line.rstrip("\n").endswith("  " + path)]
    other_digests = [line for line in digests if line not in own_digest]
    return [
        ("a signature missing", record[:first] + record[first + 1:], other_digests),
        ("a file signed twice", record + [record[first]], digests + own_digest),
        ("another identifier", with_call(other_identifier), digests),
        ("no hardened runtime", with_call(without("--options")), digests),
        ("no entitlements", with_call(without("--entitlements")), digests),
        ("another file signed", record + ["[" + "][".join(args[:-1] + [path + ".copy"]) + "]\n"], digests),
        ("the file changed after its signing (stripped after it)", record,
         other_digests + ["0" * 64 + "  " + path + "\n"]),
    ]


def main(argv):
    if len(argv) < 6 or any("=" not in pair for pair in argv[5:]):
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    record_path, digests_path, entitlements, plist_path = argv[1:5]
    files = {}
    for pair in argv[5:]:
        name, path = pair.split("=", 1)
        files[path] = name
    try:
        record = open(record_path).readlines()
        digests = open(digests_path).readlines()
    except OSError as error:
        print("FAIL signing: nothing recorded (%s)" % error)
        return 1
    current = {}
    for path in files:
        try:
            current[path] = hashlib.sha256(open(path, "rb").read()).hexdigest()
        except OSError:
            current[path] = "(missing)"
    failed = False
    with open(plist_path, "rb") as f:
        bundle = plistlib.load(f).get("CFBundleIdentifier")
    if bundle != "studio.zem.speech-helper":
        print("FAIL signing: zem-speech is signed as studio.zem.speech-helper, its property list says %r" % bundle)
        failed = True
    found = problems(record, digests, files, entitlements, current)
    for problem in found:
        print("FAIL signing: " + problem)
    if found:
        return 1
    print("PASS signing: each of %d files signed once, as its own studio.zem.NAME-helper with the hardened"
          " runtime and the entitlements, and unchanged since (the installed ones signed after their strip);"
          " nothing else signed" % len(files))
    for what, bad_record, bad_digests in faults(record, digests, files):
        if not problems(bad_record, bad_digests, files, entitlements, current):
            print("FAIL signing: the check accepts a record with " + what)
            failed = True
    if not failed:
        print("PASS signing: the check rejects a record with each of %d faults" % len(faults(record, digests, files)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
