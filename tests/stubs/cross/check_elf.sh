#!/usr/bin/env bash
# Checks with readelf -h that a library is a shared object for the given
# processor (CMake's processor name: aarch64, x86_64).
#   check_elf.sh <library> <processor>
set -euo pipefail
library="$1"
case "$2" in
  aarch64) machine="AArch64" ;;
  x86_64) machine="Advanced Micro Devices X86-64" ;;
  *) echo "no ELF machine known for processor '$2'" >&2; exit 1 ;;
esac
header="$(readelf -h "$library")"
if ! grep -Eq '^ *Type: +DYN ' <<<"$header" || ! grep -Eq "^ *Machine: +$machine\$" <<<"$header"; then
  echo "$library is not a shared object for $machine:" >&2
  echo "$header" >&2
  exit 1
fi
echo "$library: shared object for $machine"
