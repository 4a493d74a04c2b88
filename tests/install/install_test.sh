#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks the result as a desktop and a user
# meet it: the exact list of installed files, the desktop entry and AppStream metadata under
# their validators, manual pages that render without warnings, icons of the sizes their folders
# name, and the installed programs at work.
#   install_test.sh BUILD_DIR SOURCE_DIR GUI(0|1)
set -euo pipefail
build=$1 source=$2 gui=$3
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
failures=0
check() {  # check DESCRIPTION COMMAND...: runs the command, counts a failure
  local what=$1
  shift
  if ! "$@"; then
    echo "FAILED: $what" >&2
    failures=$((failures + 1))
  fi
}

cmake --install "$build" --prefix "$prefix" >/dev/null
id=org.orvandel.Orvandel
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")
expected=(
  bin/orvandel-split
  "$libdir/orvandel/orvandel-pdf.so"
  "$libdir/orvandel/orvandel-png.so"
  "$libdir/orvandel/orvandel-tiff.so"
  share/bash-completion/completions/orvandel-split
  share/doc/orvandel-split/changelog.gz
  share/doc/orvandel-split/copyright
  share/man/man1/orvandel-split.1.gz
  share/systemd/user/orvandel-watch@.service
)
if [ "$gui" = 1 ]; then
  expected+=(bin/orvandel share/applications/$id.desktop share/doc/orvandel/changelog.gz
             share/doc/orvandel/copyright share/man/man1/orvandel.1.gz
             share/metainfo/$id.metainfo.xml share/icons/hicolor/scalable/apps/$id.svg)
  for size in 16 22 24 32 48 64 128 256; do
    expected+=(share/icons/hicolor/${size}x${size}/apps/$id.png)
  done
fi
check "installed files" diff <(printf '%s\n' "${expected[@]}" | sort) \
  <(cd "$prefix" && find . -type f | sed 's|^\./||' | sort)

for page in "$prefix"/share/man/man1/*.1.gz; do
  warnings=$(zcat "$page" | preconv | groff -man -ww -z -Tutf8 2>&1)
  check "$page renders without warnings: $warnings" test -z "$warnings"
done
check "the user unit starts the program of this install" \
  grep -qxF "ExecStart=$prefix/bin/orvandel-split watch \$OPTIONS \${REGIONS} \${INPUT} \${OUTPUT}" \
  "$prefix/share/systemd/user/orvandel-watch@.service"
check "bash completion parses" bash -n "$prefix/share/bash-completion/completions/orvandel-split"

check "orvandel-split --version" test "$("$prefix/bin/orvandel-split" --version)" = \
  "orvandel-split $(sed -n 's/^project(orvandel VERSION \([0-9.]*\).*/\1/p' "$source/CMakeLists.txt")"
check "orvandel-make-forms --help" bash -c \
  'cd "$1" && "$2" --help | grep -q "^usage: orvandel-make-forms OUTPUT" && test ! -e --help' \
  _ "$prefix" "$build/orvandel-make-forms"
"$build/orvandel-make-forms" "$prefix/scans" 1 3
mkdir "$prefix/cuts"
check "the installed orvandel-split cuts the examples" \
  "$prefix/bin/orvandel-split" run "$source/examples/regions.csv" "$prefix/scans" "$prefix/cuts" \
  --subfolders --mirror >/dev/null
check "15 cuts" test "$(find "$prefix/cuts" -type f | wc -l)" = 15
# The codec modules are found from the prefix, wherever it lies.
check "the installed orvandel-split writes PNG and TIFF outputs" bash -c \
  'mkdir -p "$4/png" "$4/tiff" &&
   "$1" run "$2" "$3" "$4/png" --subfolders --mirror --format png >/dev/null &&
   "$1" run "$2" "$4/png" "$4/tiff" --subfolders --mirror --inputs png --format tiff >/dev/null &&
   test "$(find "$4/tiff" -name "*.TIF" | wc -l)" -gt 0' \
  _ "$prefix/bin/orvandel-split" "$source/examples/regions.csv" "$prefix/scans" "$prefix/outs"

if [ "$gui" = 1 ]; then
  for tool in desktop-file-validate appstreamcli; do
    command -v "$tool" >/dev/null ||
      { echo "FAILED: $tool is missing (scripts/install-deps installs it)" >&2; exit 1; }
  done
  check "desktop entry" desktop-file-validate "$prefix/share/applications/$id.desktop"
  check "AppStream metadata" appstreamcli validate --no-net \
    "$prefix/share/metainfo/$id.metainfo.xml"
  for icon in "$prefix"/share/icons/hicolor/*x*/apps/$id.png; do
    size=$(basename "$(dirname "$(dirname "$icon")")")
    check "$icon is $size" test "$(identify -format '%wx%h' "$icon")" = "$size"
  done
  # The window starts from the prefix and stays up until it is stopped.
  QT_QPA_PLATFORM=offscreen timeout 3 "$prefix/bin/orvandel" && status=0 || status=$?
  check "the installed window runs (status $status)" test "$status" = 124
fi
exit $((failures > 0))
