#!/usr/bin/env bash
# Installs a built preset into a temporary prefix and checks what an
# application gets from it:
#   - every installed public header compiles on its own, as C++ and, for the C
#     API headers, as C; the simulated machine's headers as C++ (a folder of
#     either kind that holds no header fails the check);
#   - the sample applications of examples/consumer (a C program and a C++
#     program) build outside the source tree against the installed headers and
#     libraries only, once through find_package and once through pkg-config,
#     and run on the simulated machine.
# scripts/check-install.sh [preset]   (default asan: the programs are then
# built with the same sanitizers, which the installed libraries need, and
# undefined behaviour in them ends the program as it ends the libraries)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
preset="${1:-asan}"
build="$ROOT/build/$preset"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"

for component in runtime dev sim; do
  cmake --install "$build" --prefix "$prefix" --component "$component" >/dev/null
done

flags=()
if [ "$preset" = "asan" ]; then
  flags=(-fsanitize=address,undefined -fno-sanitize-recover=undefined)
fi
# C programs linked against C++ libraries built with UBSan need its C++ part.
c_link=("${flags[@]}")
if [ "$preset" = "asan" ]; then
  c_link+=(-fsanitize-link-c++-runtime -lstdc++)
fi
failed=0

# The public headers that are C++ only; every other one is a C API header.
cxx_only=(ovra_graph.h tprobe_core.h)
check_header() {  # language header include-dir
  local language=$1 header=$2 dir=$3 compiler=clang std=-std=c11
  [ "$language" = c++ ] && compiler=clang++ std=-std=c++17
  if ! printf '#include "%s"\n' "$header" |
      "$compiler" -x "$language" "$std" -Wall -Wextra -Werror -fsyntax-only -I"$dir" -; then
    echo "header $header does not compile on its own as $language"
    failed=1
  fi
}
public=0
for path in "$prefix"/include/*.h; do
  [ -e "$path" ] || continue
  header="$(basename "$path")"
  check_header c++ "$header" "$prefix/include"
  if [[ ! " ${cxx_only[*]} " =~ " $header " ]]; then
    check_header c "$header" "$prefix/include"
  fi
  public=$((public + 1))
done
sim=0
if [ -d "$prefix/include/ovra_sim" ]; then
  sim_headers="$(find "$prefix/include/ovra_sim" -name '*.h' | sort)"
  while IFS= read -r path; do
    [ -n "$path" ] || continue
    check_header c++ "${path#"$prefix/include/ovra_sim/"}" "$prefix/include/ovra_sim"
    sim=$((sim + 1))
  done <<<"$sim_headers"
fi
if [ "$public" -eq 0 ]; then
  echo "no public header installed in $prefix/include: none checked"
  failed=1
fi
if [ "$sim" -eq 0 ]; then
  echo "no simulated-machine header installed in $prefix/include/ovra_sim: none checked"
  failed=1
fi

run() {  # route program...
  local route=$1
  shift
  for program in "$@"; do
    if ! TAVEN_SIM_LOG_LEVEL=none LD_LIBRARY_PATH="$prefix/lib" "$program" >"$work/out.txt" 2>&1; then
      echo "$route: $(basename "$program") failed:"
      cat "$work/out.txt"
      failed=1
    fi
  done
}

# Runs a build step with its output kept back; a step that fails shows it
# and ends the check.
step() {
  if ! "$@" >"$work/step.txt" 2>&1; then
    cat "$work/step.txt"
    echo "install check failed: $*"
    exit 1
  fi
}

# find_package
step cmake -S "$ROOT/examples/consumer" -B "$work/cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS="${flags[*]}" -DCMAKE_CXX_FLAGS="${flags[*]}" \
  -DCMAKE_EXE_LINKER_FLAGS="${c_link[*]}"
step cmake --build "$work/cmake"
run find_package "$work/cmake/vision_channel" "$work/cmake/descriptor"

# pkg-config
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
mkdir -p "$work/pc"
read -r -a media <<<"$(pkg-config --cflags --libs tvl_ovra_media)"
read -r -a lang <<<"$(pkg-config --cflags --libs tvl_ovra ovra_sim)"
clang "${flags[@]}" "$ROOT/examples/consumer/vision_channel.c" "${media[@]}" "${c_link[@]}" \
  -o "$work/pc/vision_channel"
clang++ -std=c++17 "${flags[@]}" "$ROOT/examples/consumer/descriptor.cpp" "${lang[@]}" \
  -o "$work/pc/descriptor"
run pkg-config "$work/pc/vision_channel" "$work/pc/descriptor"

if [ $failed -ne 0 ]; then
  echo "install check failed"
  exit 1
fi
echo "install check passed: $public public and $sim simulated-machine headers compile alone;" \
  "both programs built through find_package and pkg-config and ran"
