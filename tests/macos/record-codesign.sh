#!/usr/bin/env bash
# Stand-in for codesign: appends its arguments, each in brackets, as one line
# to the file ZEM_CODESIGN_RECORD names. When ZEM_CODESIGN_DIGESTS names a
# file too, it also appends the SHA-256 and the path of the file being signed
# (the last argument) as the file was at that moment, in sha256sum's format:
# whatever changes the file after its signing (a strip) shows as a digest
# that no longer matches. Each line is written at once, so that the calls of
# a parallel build do not mix.
line="$(printf '[%s]' "$@")"
printf '%s\n' "$line" >>"$ZEM_CODESIGN_RECORD"
if [ -n "${ZEM_CODESIGN_DIGESTS:-}" ]; then
  line="$(sha256sum "${!#}")"
  printf '%s\n' "$line" >>"$ZEM_CODESIGN_DIGESTS"
fi
