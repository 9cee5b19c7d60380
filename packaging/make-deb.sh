#!/usr/bin/env bash
# Writes the Debian package of the command-line converter, the same bytes from the same
# sources: `make-deb.sh BUILD SOURCE` (TELVAR_VERSION set; the CMake target `deb` calls it)
# installs BUILD into a tree under /usr, stripped, and packs it as
# BUILD/telvar-convert_VERSION_ARCH.deb. Every file gets one time: SOURCE_DATE_EPOCH when
# set, else the time of the commit checked out in SOURCE, else 1980-01-01 00:00, as the
# Windows zip does; owners are root, modes fixed, and nothing of the build folder, the user
# or the clock goes in.
set -euo pipefail
build="$(realpath "$1")"
source="$(realpath "$2")"
version="${TELVAR_VERSION:?TELVAR_VERSION is not set}"
package=telvar-convert
maintainer="${TELVAR_MAINTAINER:-the Telvar authors <telvar@example.org>}"

epoch="${SOURCE_DATE_EPOCH:-$(git -c safe.directory='*' -C "$source" log -1 --format=%ct 2>/dev/null || true)}"
[ -n "$epoch" ] || epoch=315532800
export SOURCE_DATE_EPOCH="$epoch"
arch="$(dpkg --print-architecture)"
out="$build/${package}_${version}_${arch}.deb"

work="$build/deb"
rm -rf "$work"
root="$work/root"
mkdir -p "$root"
# The package's files are the install tree's, with Debian's names for the documents.
DESTDIR="$root" cmake --install "$build" --prefix /usr --strip >/dev/null
# As Debian's own packages are stripped: the compilers' version strings go too.
strip --remove-section=.comment --remove-section=.note "$root/usr/bin/telvar-convert"
doc="$root/usr/share/doc/$package"
mv "$root/usr/share/doc/telvar" "$doc"
rm "$doc/LICENSE"
{
  printf 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n'
  printf 'Upstream-Name: Telvar\n\n'
  printf 'Files: *\nCopyright: 2026 the Telvar authors\nLicense: Expat\n'
  # The licence's text as the format wants it: indented, an empty line as " .".
  sed -n '/^Permission is hereby granted/,$p' "$source/LICENSE" | sed 's/^$/./; s/^/ /'
} >"$doc/copyright"
changelog_date="$(date -u -R -d "@$epoch")"
printf '%s (%s) unstable; urgency=medium\n\n  * Release %s.\n\n -- %s  %s\n' \
  "$package" "$version" "$version" "$maintainer" "$changelog_date" | gzip -9n >"$doc/changelog.gz"
gzip -9n "$root/usr/share/man/man1/telvar-convert.1"

# The libraries the program needs, as Debian's own packages would state them.
mkdir -p "$work/debian"
printf 'Source: telvar\n\nPackage: %s\nArchitecture: any\n' "$package" >"$work/debian/control"
depends="$(cd "$work" && dpkg-shlibdeps -O -e"$root/usr/bin/telvar-convert" 2>/dev/null |
  sed -n 's/^shlibs:Depends=//p')"

mkdir -p "$root/DEBIAN"
# As dpkg-gencontrol counts it: each file's KiB, rounded up, and one for each other entry;
# not du, whose folder sizes depend on the file system.
installed_size="$(find "$root/usr" -printf '%y %s\n' | awk '{ n += $1 == "f" ? int(($2 + 1023) / 1024) : 1 } END { print n }')"
{
  printf 'Package: %s\nVersion: %s\nArchitecture: %s\n' "$package" "$version" "$arch"
  printf 'Maintainer: %s\nInstalled-Size: %s\n' "$maintainer" "$installed_size"
  [ -z "$depends" ] || printf 'Depends: %s\n' "$depends"
  printf 'Section: science\nPriority: optional\n'
  printf 'Description: combine total station measurement and coordinate files\n'
  printf ' telvar-convert matches the points of a measurement data file (.raw) with\n'
  printf ' the coordinates of a coordinate data file (.xyz) by point name and writes\n'
  printf ' one combined text file with name, code, X, Y and Z in one of four column\n'
  printf ' orders, for mapping software; or a DXF drawing, GeoJSON or KML. It\n'
  printf ' converts a whole folder of jobs at once, and never leaves a half-written\n'
  printf ' file.\n'
} >"$root/DEBIAN/control"

(cd "$root" && find usr -type f | LC_ALL=C sort | xargs md5sum) >"$root/DEBIAN/md5sums"
find "$root" -type d -exec chmod 0755 {} +
find "$root" -type f -exec chmod 0644 {} +
chmod 0755 "$root/usr/bin/telvar-convert"
find "$root" -exec touch -h -d "@$epoch" {} +
dpkg-deb --root-owner-group -Zxz --build "$root" "$out.part" >/dev/null
mv "$out.part" "$out"
echo "$out"
