#!/usr/bin/env bash
# Installs what the builds and tests need, when it is missing and we may
# (root with apt-get). Otherwise says what to install. Prints, as its last
# line, "windows=yes" or "windows=no" and "fuzz=yes" or "fuzz=no".
set -u

need_native=()
command -v cmake >/dev/null || need_native+=(cmake)
command -v g++ >/dev/null || need_native+=(g++)
command -v python3 >/dev/null || need_native+=(python3)
[ -e /usr/include/gtest/gtest.h ] || need_native+=(libgtest-dev)

need_windows=()
command -v x86_64-w64-mingw32-g++ >/dev/null || need_windows+=(g++-mingw-w64-x86-64)
[ -x /usr/lib/wine/wine64 ] || need_windows+=(wine64)

# Wine stores Windows file names through the host's locale: Japanese names
# need the ja_JP.UTF-8 locale on the host.
if ! locale -a 2>/dev/null | grep -qi '^ja_JP.utf8$'; then
  if [ "$(id -u)" = 0 ] && command -v localedef >/dev/null && [ -e /usr/share/i18n/locales/ja_JP ]; then
    localedef -i ja_JP -f UTF-8 ja_JP.UTF-8 >&2 || true
  else
    need_windows+=(locales-all)
  fi
fi

need_fuzz=()
command -v clang++ >/dev/null || need_fuzz+=(clang)
ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 || need_fuzz+=(libclang-rt-dev)

missing=("${need_native[@]}" "${need_windows[@]}" "${need_fuzz[@]}")
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
    echo "Installing: ${missing[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq >&2 && apt-get install -y -qq "${missing[@]}" >&2 || echo "apt-get install failed" >&2
  else
    echo "Missing packages: ${missing[*]}" >&2
    echo "Install them with: sudo apt-get install -y ${missing[*]}" >&2
  fi
fi

windows=yes
{ command -v x86_64-w64-mingw32-g++ >/dev/null && [ -x /usr/lib/wine/wine64 ]; } || windows=no
fuzz=yes
{ command -v clang++ >/dev/null && ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; } || fuzz=no
echo "windows=$windows fuzz=$fuzz"
