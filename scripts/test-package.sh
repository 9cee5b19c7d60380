#!/usr/bin/env bash
# What a packager and a reader of the documents get on Linux: the manual page (lint, its
# rendering, every option of --help in it and in both halves of the Windows zip's
# read-me), `cmake --install` with DESTDIR and another
# prefix, the Debian package (lintian, installed into a throw-away root and run there, the
# same bytes when built again in another folder 40 days later), and the links of the
# documents.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
build="$root/build/package"
tmp="$(mktemp -d /tmp/telvar-package.XXXXXX)"
trap 'rm -rf "$tmp"' EXIT
[ -z "${KEEP:-}" ] || trap - EXIT
bad=0
fail() { echo "test-package: $*" >&2; bad=1; }

git_() { git -c safe.directory='*' -C "$root" "$@"; }
epoch="${SOURCE_DATE_EPOCH:-$(git_ log -1 --format=%ct 2>/dev/null || true)}"
[ -z "$epoch" ] || export SOURCE_DATE_EPOCH="$epoch"

# Built as Debian builds its packages, with all of its hardening flags.
configure() {
  export DEB_BUILD_MAINT_OPTIONS=hardening=+all
  cmake -S . -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTELVAR_BUILD_TESTS=OFF -DTELVAR_PIE=ON \
    -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
    -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
}
echo "--- build and package in $build"
configure "$build"
cmake --build "$build" --target deb >/dev/null
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
deb="$build/telvar-convert_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || { echo "test-package: $deb was not written" >&2; exit 1; }

echo "--- the manual page"
page=docs/telvar-convert.1
# Style hints (mandoc's lowest level) are taken; anything above them is not.
lint="$(mandoc -T lint -W warning "$page" 2>&1)" || true
[ -z "$lint" ] || fail "mandoc -T lint: $lint"
MANWIDTH=80 MAN_KEEP_FORMATTING= man -l "$page" 2>/dev/null | col -b >"$tmp/page.txt" || true
grep -q '^SYNOPSIS' "$tmp/page.txt" || fail "man -l does not render $page"
for section in SYNOPSIS DESCRIPTION OPTIONS FORMATS "COORDINATE SYSTEMS" "A FOLDER OF JOBS" FILES "EXIT STATUS" EXAMPLES; do
  grep -qx "$section" "$tmp/page.txt" || fail "$page has no section $section"
done
# The help is the program's own; the page must name each option it lists, each column
# order and the version, so a new option or order cannot go unmentioned.
help="$("$build/cli/telvar-convert" --help)"
tr -d '\r' <packaging/README.txt | sed -n '/^==== 中文 ====/,/^==== English ====/p' >"$tmp/readme-zh"
tr -d '\r' <packaging/README.txt | sed -n '/^==== English ====/,$p' >"$tmp/readme-en"
# An option line of the help starts with its names, then its argument, then two spaces.
for option in $(grep -E -- '^  (-[a-z], )?--[a-z]' <<<"$help" | sed 's/^  //; s/  .*//' |
    grep -oE -- '(^|[ ,])--?[a-z][a-z0-9-]*' | tr -d ' ,' | sort -u); do
  grep -qE -- "(^|[^a-z0-9-])$option([^a-z0-9-]|\$)" "$tmp/page.txt" || fail "$page does not describe $option"
  # The Windows zip's read-me lists them too, in its Chinese half and in its English one.
  grep -qE -- "(^|[^a-z0-9-])$option([^a-z0-9-]|\$)" "$tmp/readme-zh" || fail "packaging/README.txt (中文) does not describe $option"
  grep -qE -- "(^|[^a-z0-9-])$option([^a-z0-9-]|\$)" "$tmp/readme-en" || fail "packaging/README.txt (English) does not describe $option"
done
for order in $(grep -oE '[0-9] name,[A-Za-z,]+' <<<"$help" | tr ' ' '='); do
  n="${order%%=*}" columns="${order#*=}"
  grep -qE "^[[:space:]]+$n[[:space:]]+$columns\$" "$tmp/page.txt" || fail "$page does not give column order $n as $columns"
done
grep -q "telvar-convert $version" "$tmp/page.txt" || fail "$page does not give version $version"

echo "--- cmake --install with DESTDIR, and with another prefix"
DESTDIR="$tmp/dest" cmake --install "$build" --prefix /usr >/dev/null
(cd "$tmp/dest" && find . -type f | LC_ALL=C sort) >"$tmp/installed"
printf '%s\n' ./usr/bin/telvar-convert ./usr/share/doc/telvar/LICENSE ./usr/share/doc/telvar/README.md \
  ./usr/share/man/man1/telvar-convert.1 >"$tmp/wanted"
diff "$tmp/wanted" "$tmp/installed" || fail "cmake --install does not install the files above"
cmake --install "$build" --prefix "$tmp/opt" >/dev/null
[ -x "$tmp/opt/bin/telvar-convert" ] && [ -f "$tmp/opt/share/man/man1/telvar-convert.1" ] ||
  fail "cmake --install --prefix does not install into the prefix"

echo "--- the Debian package: lintian"
# Run as root, lintian says it would rather not be; that line is not a finding.
lintian --fail-on error,warning "$deb" 2> >(grep -v 'running with root privileges' >&2) || fail "lintian finds errors or warnings"

echo "--- installed into a throw-away root"
inst="$tmp/root"
mkdir -p "$inst/var/lib/dpkg/info" "$inst/var/lib/dpkg/updates"
touch "$inst/var/lib/dpkg/status"
force=(--force-depends)  # libc6 and the rest of a system are not in the throw-away root
[ "$(id -u)" = 0 ] || force+=(--force-not-root)
dpkg --root="$inst" --log=/dev/null "${force[@]}" -i "$deb" >/dev/null 2>"$tmp/dpkg.err" ||
  { cat "$tmp/dpkg.err" >&2; fail "dpkg -i --root fails"; }
program="$inst/usr/bin/telvar-convert"
[ "$("$program" --version)" = "telvar-convert $version" ] || fail "the installed program gives another version"
mkdir "$tmp/job"
cp examples/job.raw examples/job.xyz "$tmp/job/"
(cd "$tmp/job" && "$program" job.raw job.xyz job.txt) || fail "the installed program refuses the example job"
cmp -s "$tmp/job/job.txt" examples/job-expected.txt || fail "the installed program writes another file for the example job"
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null; then
  # As an ordinary user too: what root may do hides what a user meets.
  chmod 0755 "$tmp"
  mkdir "$tmp/user-job"
  cp examples/job.raw examples/job.xyz "$tmp/user-job/"
  chown -R 65534:65534 "$tmp/user-job"
  (cd "$tmp/user-job" && setpriv --reuid=65534 --regid=65534 --clear-groups "$program" job.raw job.xyz job.txt >/dev/null) ||
    fail "the installed program refuses the example job as user nobody"
  cmp -s "$tmp/user-job/job.txt" examples/job-expected.txt || fail "as user nobody the installed program writes another file"
fi
MANPATH="$inst/usr/share/man" MANWIDTH=80 man -P cat telvar-convert 2>/dev/null | grep -q 'A FOLDER OF JOBS' ||
  fail "man telvar-convert does not show the installed page"
diff <(sed -n '/^Permission/,$p' LICENSE) \
  <(sed -n '/^ Permission/,$p' "$inst/usr/share/doc/telvar-convert/copyright" | sed 's/^ //; s/^\.$//') >/dev/null ||
  fail "the package's copyright does not hold LICENSE's text"

echo "--- the same package again, from a copy of the sources elsewhere, 40 days later"
copy="$tmp/elsewhere/telvar"
mkdir -p "$copy"
if git_ rev-parse --show-toplevel >/dev/null 2>&1; then
  git_ ls-files -z --cached --others --exclude-standard | xargs -0 cp --parents -t "$copy"
else
  tar --exclude=./build -cf - . | tar -C "$copy" -xf -
fi
(cd "$copy" && faketime '+40 days' bash -c "$(declare -f configure); configure build/package &&
  cmake --build build/package --target deb >/dev/null")
sha256sum "$deb" "$copy/build/package/$(basename "$deb")" | sed 's/^/  /'
cmp "$deb" "$copy/build/package/$(basename "$deb")" || fail "the two packages differ"

echo "--- the links of the documents"
python3 scripts/check-links.py || fail "a document links to a file that does not exist"

[ "$bad" = 0 ] || exit 1
echo "package: manual page, install tree and $(basename "$deb") checked, the same bytes when built elsewhere"
