#!/usr/bin/env bash
# Stand-in for codesign: appends its arguments, each in brackets, as one line
# to the file ZEM_CODESIGN_RECORD names.
printf '[%s]' "$@" >>"$ZEM_CODESIGN_RECORD"
printf '\n' >>"$ZEM_CODESIGN_RECORD"
