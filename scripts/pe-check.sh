# Sourced: checks of the Windows programs that are shipped.

# Passes when exe is a PE32 (i386) program whose imports are all system DLLs, and, with a
# second argument "gui", a GUI-subsystem one.
check_shipped_exe() {
  local exe="$1" kind="${2:-}" dump dll bad=0
  [ -f "$exe" ] || { echo "$exe is missing" >&2; return 1; }
  dump="$(i686-w64-mingw32-objdump -p "$exe")"
  grep -q 'file format pei-i386' <<<"$dump" || { echo "$exe: not a 32-bit (i386) PE file" >&2; bad=1; }
  grep -Eq '^Magic[[:space:]]+010b' <<<"$dump" || { echo "$exe: not PE32" >&2; bad=1; }
  if [ "$kind" = gui ]; then
    grep -Eq '^Subsystem[[:space:]]+00000002' <<<"$dump" || { echo "$exe: not a GUI-subsystem program" >&2; bad=1; }
  fi
  while read -r dll; do
    case "${dll,,}" in
      kernel32.dll | user32.dll | gdi32.dll | comdlg32.dll | shell32.dll | advapi32.dll | msvcrt.dll | \
        comctl32.dll | ole32.dll | oleaut32.dll | version.dll | shlwapi.dll | ws2_32.dll) ;;
      *) echo "$exe: imports $dll, which Windows does not have" >&2; bad=1 ;;
    esac
  done < <(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$dump")
  return "$bad"
}
