#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The rules header alone, copied into an empty directory, compiles as C99,
# C11, C++11 and C++17 with every warning an error and includes only
# <stddef.h>; the library defines exactly its C functions and needs nothing
# of the project (no libdeleteeventdest.so).
#
#   library_test.sh CC CXX HEADER LIBRARY
set -euo pipefail
cc=$1 cxx=$2 header=$3 library=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/include/edhost"
cp "$header" "$work/include/edhost/rules.h"
status=0
fail() {
  echo "FAIL: $*"
  status=1
}
printf '#include <edhost/rules.h>\nint use(void) { return edhost_read_destination_id("7", 0); }\n' >"$work/use.c"
flags=(-Wall -Wextra -Werror -pedantic -I"$work/include")
for std in c99 c11; do
  "$cc" -std=$std "${flags[@]}" -c "$work/use.c" -o "$work/use.o" || fail "not C: $std"
done
for std in c++11 c++17; do
  "$cxx" -std=$std "${flags[@]}" -x c++ -c "$work/use.c" -o "$work/use.o" || fail "not C++: $std"
done
if grep -E '^[[:space:]]*#[[:space:]]*include' "$header" | grep -vE '<stddef\.h>'; then
  fail "the header includes more than <stddef.h>"
fi

defined=$(nm -D --defined-only "$library" | awk '{print $3}' | sort | tr '\n' ' ')
expected="edhost_destination_list edhost_option_value edhost_read_destination_id edhost_sitinfo_names edhost_sql_literal "
[ "$defined" = "$expected" ] || fail "the library defines [$defined], not [$expected]"
needed=$(readelf -d "$library" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')
case " $needed" in
  *deleteeventdest*) fail "the library needs libdeleteeventdest.so: $needed" ;;
esac
soname=$(readelf -d "$library" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = "libedhost-rules.so" ] || fail "the library's soname is [$soname]"
exit "$status"
