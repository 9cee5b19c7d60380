# Sourced: the locales that Telvar's scripts need, checked and made in one place.
# zh_CN.UTF-8 gives Wine the users' ANSI code page (936, GBK); de_DE.UTF-8, with its
# decimal comma, lets the tests check that numbers in files do not follow the locale.

# Whether locale $1 (such as zh_CN) is there in UTF-8.
telvar_have_locale() {
  locale -a 2>/dev/null | grep -qix "$1\.utf-\?8"
}

# Makes locale $1 in UTF-8 if it is missing (as root, or with sudo).
telvar_make_locale() {
  telvar_have_locale "$1" && return 0
  $([ "$(id -u)" = 0 ] || echo sudo) localedef -i "$1" -f UTF-8 "$1.UTF-8"
}
