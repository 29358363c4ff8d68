#!/usr/bin/env bash
# Runs `zem-speech --check` (with the extra arguments given) and checks its
# report: exit status 0, nothing on standard error, exactly one line on
# standard output, a strict JSON object with exactly the keys "available"
# (Boolean), "auth" (one of the five status texts), "onDevice" (Boolean) and
# "locale" (text). Usage: speech-check-report.sh ZEM_SPEECH [ARG...]
# Exit 0 when the report is sound, 1 otherwise.
set -u
bin="$1"; shift
out="$(mktemp)"; err="$(mktemp)"
trap 'rm -f "$out" "$err"' EXIT
"$bin" --check "$@" </dev/null >"$out" 2>"$err"
status=$?
python3 - "$out" "$err" "$status" <<'PY'
import json, sys
out, err, status = open(sys.argv[1], "rb").read(), open(sys.argv[2], "rb").read(), int(sys.argv[3])
problems = []
if status != 0:
    problems.append("exit status %d, not 0" % status)
if err:
    problems.append("wrote to standard error: %r" % err[:200])
if not out.endswith(b"\n") or out.count(b"\n") != 1:
    problems.append("not exactly one line: %r" % out[:200])
else:
    def no_constants(name):
        raise ValueError("not JSON: " + name)
    try:
        report = json.loads(out.decode("utf-8"), parse_constant=no_constants)
    except ValueError as error:
        report = None
        problems.append("not a JSON object line: %s" % error)
    if report is not None:
        types = {"available": bool, "auth": str, "onDevice": bool, "locale": str}
        if not isinstance(report, dict) or set(report) != set(types):
            problems.append("keys are not exactly %s: %r" % (sorted(types), report))
        else:
            for key, kind in types.items():
                if not isinstance(report[key], kind):
                    problems.append("%s is not %s" % (key, kind.__name__))
            if report["auth"] not in ("notDetermined", "denied", "restricted", "authorized", "unknown"):
                problems.append("auth is %r" % report["auth"])
print(("FAIL zem-speech --check: " + "; ".join(problems)) if problems else
      "PASS zem-speech --check: " + out.decode("utf-8").strip())
sys.exit(1 if problems else 0)
PY
