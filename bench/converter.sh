# Sourced by the bench scripts: sets `convert` to the telvar-convert to time: TELVAR_CONVERT
# when given (an older build, for figures before and after; `bench_built` is then empty),
# otherwise a release build of this tree in build/bench of the targets named as arguments
# (telvar-convert first; `bench_built` is then 1).
bench_converter() {
  bench_built=
  if [ -n "${TELVAR_CONVERT:-}" ]; then
    convert="$(realpath "$TELVAR_CONVERT")"
    return
  fi
  cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTELVAR_BUILD_TESTS=OFF \
    -DTELVAR_BUILD_BENCH=ON >/dev/null
  cmake --build build/bench --target "$@" >/dev/null
  convert="$PWD/build/bench/cli/telvar-convert"
  bench_built=1
}
