#!/usr/bin/env bash
# Checks that the kept Shift-JIS tables are what this machine's iconv gives
# today. Usage: check_sjis_table.sh GEN_SJIS_TABLE SOURCE_DIR
set -euo pipefail
gen=$1 src=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
"$gen" "$out/sjis_table.inc" "$out/sjis_decode_table.inc"
status=0
for table in sjis_table.inc sjis_decode_table.inc; do
  if ! cmp -s "$out/$table" "$src/text/$table"; then
    echo "text/$table differs from what iconv gives (remake it with gen_sjis_table):" >&2
    diff "$src/text/$table" "$out/$table" | head -20 >&2
    status=1
  fi
done
exit $status
