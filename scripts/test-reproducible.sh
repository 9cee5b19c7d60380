#!/usr/bin/env bash
# The same download from the same sources: `test-reproducible.sh [PRESET...]` (default
# win32 win64) builds the zip of build/PRESET as users do, then builds it once more from a
# copy of the sources in another folder, with the clock 40 days ahead (faketime) and
# SOURCE_DATE_EPOCH set to the commit's time, and compares the two byte for byte. It also
# checks what makes them equal: no link time in the programs' PE headers, neither build's
# folder in the programs, the entries in name order with the commit's time, and
# SHA256SUMS matching the zip. build/PRESET must be configured; the second build makes
# only the zip's programs.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
presets=("$@")
((${#presets[@]})) || presets=(win32 win64)

git_() { git -c safe.directory='*' -C "$root" "$@"; }
epoch="${SOURCE_DATE_EPOCH:-$(git_ log -1 --format=%ct 2>/dev/null || true)}"

tmp="$(mktemp -d /tmp/telvar-repro.XXXXXX)"
trap 'rm -rf "$tmp"' EXIT
copy="$tmp/elsewhere/telvar"
mkdir -p "$copy"
if git_ rev-parse --show-toplevel >/dev/null 2>&1; then
  # What the build reads: the tracked files as they are now, and new ones not ignored.
  git_ ls-files -z --cached --others --exclude-standard | (cd "$root" && xargs -0 cp --parents -t "$copy")
else
  tar -C "$root" --exclude=./build -cf - . | tar -C "$copy" -xf -
fi

bad=0
fail() { echo "test-reproducible: $*" >&2; bad=1; }

# TimeDateStamp of a PE file's header.
pe_time() {
  local pe
  pe=$(od -An -tu4 -j60 -N4 "$1" | tr -d ' ')
  od -An -tu4 -j$((pe + 8)) -N4 "$1" | tr -d ' '
}

for preset in "${presets[@]}"; do
  a="$root/build/$preset"
  b="$copy/build/$preset"
  version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$a/CMakeCache.txt")"
  zip="Telvar-$version-$preset.zip"
  echo "--- $preset: $zip in $a"
  cmake --build "$a" --target package >/dev/null
  echo "--- $preset: again in $copy, 40 days later"
  (
    cd "$copy"
    export SOURCE_DATE_EPOCH="$epoch"
    [ -n "$epoch" ] || unset SOURCE_DATE_EPOCH
    faketime '+40 days' bash -c "cmake --preset '$preset' -DTELVAR_BUILD_TESTS=OFF >/dev/null &&
      cmake --build 'build/$preset' --target package >/dev/null"
  )
  sha256sum "$a/$zip" "$b/$zip" | sed 's/^/  /'
  cmp "$a/$zip" "$b/$zip" || fail "$preset: the two zips differ"
  for dir in "$a" "$b"; do
    (cd "$dir" && sha256sum --quiet -c SHA256SUMS) || fail "$dir/SHA256SUMS does not match $zip"
    for exe in ui/Telvar.exe cli/telvar-convert.exe; do
      [ "$(pe_time "$dir/$exe")" = 0 ] || fail "$dir/$exe has a time in its PE header"
      if strings -a "$dir/$exe" | grep -F -e "$root" -e "$tmp" >/dev/null; then
        fail "$dir/$exe holds a build folder"
      fi
    done
  done
  python3 - "$a/$zip" "$epoch" <<'EOF' || fail "$preset: entries not in name order or not at the commit's time"
import sys, time, zipfile
infos = zipfile.ZipFile(sys.argv[1]).infolist()
names = [i.filename for i in infos]
want = time.gmtime(int(sys.argv[2]))[:6] if sys.argv[2] else (1980, 1, 1, 0, 0, 0)
# Zip stores even seconds.
want = want[:5] + (want[5] // 2 * 2,)
ok = names == sorted(names) and all(i.date_time == want for i in infos)
print("  entries: " + ", ".join(names) + "; all at " + time.strftime("%Y-%m-%d %H:%M:%S UTC", want + (0, 0, 0)))
sys.exit(0 if ok else 1)
EOF
done
[ "$bad" = 0 ] || exit 1
echo "reproducible: each zip equal byte for byte to its rebuild elsewhere, 40 days later"
