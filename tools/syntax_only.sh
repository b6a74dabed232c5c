#!/bin/bash
# Compiler launcher of the check that each test source compiles on its own:
# the compile command is run with -fsyntax-only (no code is made, so the check
# costs a fraction of a build) and, once it passes, its object file is left
# empty, so the build tool takes the source as checked until it changes.
#
# Where clang++ (14, as the fuzz build uses) is installed the check is made with it: the precompiled
# header the command names (GCC's, which clang cannot read) is precompiled
# again for clang, once per set of flags, beside GCC's. Clang reads only the
# parts of its precompiled header a source uses, where GCC loads all of its
# own for every source: most of the check's time went on that.
set -u
out=
src=
pch=
prev=
flags=()  # the command's flags without the output, the source and the header
deps=()   # the dependency file's flags (the source's, not the header's)
for arg in "${@:2}"; do
  case "$prev" in
    -o) out=$arg ;;
    -c) src=$arg ;;
    -include) [[ "$arg" == */cmake_pch.hxx ]] && pch=$arg || flags+=(-include "$arg") ;;
    -MT | -MF) deps+=("$prev" "$arg") ;;
  esac
  if [ -n "$prev" ] && [[ "$prev" =~ ^(-o|-c|-include|-MT|-MF)$ ]]; then
    prev=
    continue
  fi
  case "$arg" in
    -o | -c | -include | -MT | -MF) prev=$arg ;;
    -MD) deps+=("$arg") ;;
    # GCC's own: its precompiled header and a warning clang does not know.
    -Winvalid-pch | -Werror=invalid-pch | -Wno-subobject-linkage) ;;
    *) flags+=("$arg") ;;
  esac
done

clang=$(command -v clang++-14 || command -v clang++ || true)
if [ -z "$clang" ] || [ -z "$src" ] || [ -z "$out" ]; then
  "$@" -fsyntax-only || exit
  [ -z "$out" ] || : >"$out"
  exit 0
fi

included=()
if [ -n "$pch" ]; then
  key=$(printf '%s\n' "$clang" "$pch" "${flags[@]}" | md5sum | cut -c1-16)
  made="${pch%.hxx}.clang-$key.pch"
  # One maker at a time; the others wait for its header.
  exec 9>"$made.lock"
  flock 9
  if [ ! -s "$made" ]; then
    "$clang" "${flags[@]}" -w -x c++-header "$pch" -o "$made.part" && mv "$made.part" "$made" || {
      rm -f "$made.part"
      exit 1
    }
  fi
  flock -u 9
  included=(-include-pch "$made")
fi
# Warnings are the real build's to report (with the compiler that builds).
"$clang" "${flags[@]}" "${included[@]}" -w -fsyntax-only "${deps[@]}" -c "$src" || exit
: >"$out"
