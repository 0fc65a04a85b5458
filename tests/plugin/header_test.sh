#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The installed plug-in header on its own: copied alone into an empty
# directory, it compiles as C (C99 and C11) and as C++ (C++11 and C++17)
# with every warning an error, a library built from it exports the interface
# marker and the registration, and its compile-time checks do refuse a
# false condition in each language.
#
#   header_test.sh CC CXX HEADER USE_SOURCE
set -euo pipefail
cc=$1 cxx=$2 header=$3 use=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/include/edhost"
cp "$header" "$work/include/edhost/plugin.h"
status=0
fail() {
  echo "FAIL: $*"
  status=1
}
flags=(-Wall -Wextra -Werror -pedantic -fPIC -fvisibility=hidden -I"$work/include")

for std in c99 c11; do
  "$cc" -std=$std "${flags[@]}" -c "$use" -o "$work/use-$std.o" || fail "the header does not compile as $std"
done
for std in c++11 c++17; do
  "$cxx" -std=$std "${flags[@]}" -x c++ -c "$use" -o "$work/use-$std.o" ||
    fail "the header does not compile as $std"
done

# A library of it exports the registration, the entry list and the marker,
# and leaves the host's services for the host.
if "$cc" -std=c99 "${flags[@]}" -shared "$use" -o "$work/libheaderuse.so"; then
  defined=$(nm -D --defined-only "$work/libheaderuse.so" | awk '{print $3}' | sort | tr '\n' ' ')
  [ "$defined" = "CNT1_entryList cnt1entd edhost_plugin_magic " ] ||
    fail "a library built with hidden visibility defines: $defined"
  undefined=$(nm -D --undefined-only "$work/libheaderuse.so" | awk '{print $2}' | sort | tr '\n' ' ')
  for name in issueSoapRequest parseSoapResponseIntoArray getUserAuthorization displayMsg \
    RAS1_Sync RAS1_Event RAS1_Printf vrmcnmnt; do
    case " $undefined" in
      *" $name "*) ;;
      *) fail "the library does not import $name: $undefined" ;;
    esac
  done
else
  fail "no library could be linked from the header"
fi

# The checks are not vacuous: a false one stops the compiler.
printf '#include <edhost/plugin.h>\nEDHOST_PLUGIN_CHECK(sizeof(ModuleEntry) == 47, wrong_size);\n' >"$work/false.c"
for std in c99 c11; do
  if "$cc" -std=$std "${flags[@]}" -c "$work/false.c" -o "$work/false.o" 2>/dev/null; then
    fail "a false check compiles as $std"
  fi
done
if "$cxx" -std=c++17 "${flags[@]}" -x c++ -c "$work/false.c" -o "$work/false.o" 2>/dev/null; then
  fail "a false check compiles as C++"
fi

# Nothing of the project's tree: only standard headers are included.
if grep -E '^[[:space:]]*#[[:space:]]*include' "$header" | grep -vE '<(stddef|stdint|stdbool)\.h>'; then
  fail "the header includes more than the standard headers above"
fi
exit "$status"
