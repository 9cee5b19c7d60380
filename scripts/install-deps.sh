#!/usr/bin/env bash
# Installs every Debian package that building, testing and running Telvar needs, and lets
# the machine run 32-bit programs (scripts/i386/setup.sh): the 32-bit Linux tests and the
# shipped 32-bit Telvar.exe under 32-bit Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
SUDO=; [ "$(id -u)" = 0 ] || SUDO=sudo

packages=(
  cmake ninja-build g++ g++-multilib clang libclang-rt-14-dev llvm-14 googletest
  mingw-w64 g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64
  locales wine wine64 wine32:i386 fonts-wine xvfb xauth imagemagick xdotool
  fonts-wqy-microhei strace faketime gdal-bin proj-bin python3-ezdxf libxml2-utils btrfs-progs
  mandoc man-db bsdextrautils lintian dpkg-dev
)
# wine32 is an i386 package.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
  need_update=1
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
done
if ((${#missing[@]})) || [ -n "${need_update:-}" ]; then
  $SUDO apt-get update -q
fi
if ((${#missing[@]})); then
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The address of the apt source that serves the suite "bookworm", read from the machine's
# own configuration: deb822 *.sources files first, then one-line sources.list entries.
bookworm_mirror() {
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    # Paragraphs are separated by blank lines; print the first URI of one whose Suites
    # name bookworm and whose Types include deb.
    awk 'function flush() { if (deb && suite && uri != "") { print uri; found = 1; exit } deb = suite = 0; uri = "" }
         /^[[:space:]]*$/ { flush(); next }
         /^[[:space:]]*#/ { next }
         tolower($1) == "types:" { for (i = 2; i <= NF; i++) if ($i == "deb") deb = 1 }
         tolower($1) == "suites:" { for (i = 2; i <= NF; i++) if ($i == "bookworm") suite = 1 }
         tolower($1) == "uris:" { uri = $2 }
         END { if (!found) flush() }' "$f" | head -n1 | grep . && return 0
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    # deb [options] URI SUITE COMPONENTS...
    awk '$1 == "deb" { i = 2; if ($i ~ /^\[/) { while (i <= NF && $i !~ /\]$/) i++; i++ }
                       if ($(i + 1) == "bookworm") { print $i; exit } }' "$f" | grep . && return 0
  done
  return 1
}

# qemu-user runs the 32-bit programs where the kernel cannot. Debian 12's qemu 7 loses
# signals that Wine sends to 32-bit threads; its backports have a current one.
if ! dpkg-query -W -f='${Version}' qemu-user 2>/dev/null | grep -Eq '^1:([89]|[1-9][0-9])\.'; then
  release="$(. /etc/os-release && echo "${VERSION_CODENAME:-}")"
  if [ "$release" = bookworm ]; then
    sources=/etc/apt/sources.list.d/telvar-bookworm-backports.sources
    if ! grep -rqs 'bookworm-backports' /etc/apt/sources.list /etc/apt/sources.list.d/; then
      # Backports come from the mirror that already serves bookworm here.
      uri="$(bookworm_mirror || true)"  # empty when no source serves bookworm: said below
      if [ -z "$uri" ]; then
        echo "install-deps.sh: no apt source serves bookworm; cannot add bookworm-backports." >&2
        exit 1
      fi
      printf 'Types: deb\nURIs: %s\nSuites: bookworm-backports\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
        "$uri" | $SUDO tee "$sources" >/dev/null
    fi
    $SUDO apt-get update -q
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends -t bookworm-backports qemu-user
  else
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends qemu-user
  fi
fi

. scripts/locales.sh
telvar_make_locale zh_CN
telvar_make_locale de_DE

$SUDO bash scripts/i386/setup.sh
