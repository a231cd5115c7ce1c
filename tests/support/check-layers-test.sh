#!/bin/sh
# The layer check must fail on an include that points up, both between the program's folders and
# inside the DBF engine: a copy of src/ gets one wrong include of each kind, and the check must
# name both files.
set -eu
top=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$top/src" "$work/src"
echo '#include "session/UConvertSession.h"' >> "$work/src/values/UDateFormatParser.h"
echo '#include "dbf/table/UDBFDBase.h"' >> "$work/src/dbf/memo/UDBFMemoFile.h"
if "$top/scripts/check-layers" "$work/src" 2> "$work/out"; then
    echo "check-layers passed a tree with upward includes" >&2
    exit 1
fi
grep -q '^src/values/UDateFormatParser.h includes session/' "$work/out" || { cat "$work/out" >&2; exit 1; }
grep -q '^src/dbf/memo/UDBFMemoFile.h includes dbf/table/' "$work/out" || { cat "$work/out" >&2; exit 1; }
# And the tree as it is passes.
"$top/scripts/check-layers" "$top/src"
