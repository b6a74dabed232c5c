#!/bin/sh
# Compiler launcher of the check that each test source compiles on its own:
# the compile command is run with -fsyntax-only (no code is made, so the check
# costs a fraction of a build) and, once it passes, its object file is left
# empty, so the build tool takes the source as checked until it changes.
out=
prev=
for arg in "$@"; do
  [ "$prev" != "-o" ] || out=$arg
  prev=$arg
done
"$@" -fsyntax-only || exit
[ -z "$out" ] || : >"$out"
