#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# edhost's layers point one way: each file of a layer's folder includes
# edhost's headers of its own layer and of the layers it builds on only, as
# edhost/CMakeLists.txt states them (EDHOST_LAYERS). Every folder of edhost
# that holds sources is a layer.
#
#   layers_test.sh EDHOST_SOURCE_DIR "LAYER|BELOW..." ...
dir=$1
shift
declare -A allowed=()
for layer in "$@"; do
  allowed[${layer%%|*}]=" ${layer%%|*} ${layer#*|} "
done
failed=0
for folder in "$dir"/*/; do
  folder=${folder%/}
  name=${folder##*/}
  sources=()
  for source in "$folder"/*.cpp "$folder"/*.h; do
    [[ -f $source ]] && sources+=("$source")
  done
  ((${#sources[@]} > 0)) || continue
  if [[ -z ${allowed[$name]+set} ]]; then
    printf 'FAIL: edhost/%s holds sources but is no layer of EDHOST_LAYERS\n' "$name"
    failed=1
    continue
  fi
  while IFS=: read -r file line text; do
    included=${text#*\"}
    included=${included%%\"*}
    top=${included%%/*}
    # Only edhost's own folders are layers; the kit and the interfaces are not.
    [[ -n ${allowed[$top]+set} ]] || continue
    if [[ ${allowed[$name]} != *" $top "* ]]; then
      printf 'FAIL: %s:%s: %s includes %s, above its layer\n' "${file#"$dir"/}" "$line" "$name" \
        "$included"
      failed=1
    fi
  done < <(grep -Hn '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "${sources[@]}")
done
exit "$failed"
