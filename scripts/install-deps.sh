#!/usr/bin/env bash
# Installs every Debian package that building, testing and running Telvar needs.
set -euo pipefail
packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev llvm-14 googletest
  mingw-w64 g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64
  locales wine wine64 fonts-wine xvfb xauth imagemagick xdotool fonts-wqy-microhei
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=; [ "$(id -u)" = 0 ] || SUDO=sudo
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# zh_CN gives Wine the users' ANSI code page (936, GBK); de_DE, with its decimal comma,
# checks that numbers in files do not follow the user's locale.
for loc in zh_CN de_DE; do
  if ! locale -a 2>/dev/null | grep -qi "^${loc}\.utf-\?8$"; then
    $([ "$(id -u)" = 0 ] || echo sudo) localedef -i "$loc" -f UTF-8 "$loc.UTF-8"
  fi
done
