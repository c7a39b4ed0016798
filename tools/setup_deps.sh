#!/usr/bin/env bash
# Installs what the builds and tests need, when it is missing and we may
# (root with apt-get), and makes the locales the tests run under. Otherwise
# says what to install. Prints, as its last line, "windows=yes" or
# "windows=no", "fuzz=yes" or "fuzz=no", and "locales=yes" or "locales=no".
set -u

need_native=()
command -v cmake >/dev/null || need_native+=(cmake)
command -v g++ >/dev/null || need_native+=(g++)
command -v python3 >/dev/null || need_native+=(python3)
command -v localedef >/dev/null && [ -e /usr/share/i18n/locales/ja_JP ] || need_native+=(locales)
[ -e /usr/include/gtest/gtest.h ] || need_native+=(libgtest-dev)
# The Linux stub is linked with musl's static C library.
[ -e /usr/lib/x86_64-linux-musl/libc.a ] || need_native+=(musl-dev)
# The end-to-end cases trace the modes that files and folders are made with.
command -v strace >/dev/null || need_native+=(strace)

need_windows=()
command -v x86_64-w64-mingw32-g++ >/dev/null || need_windows+=(g++-mingw-w64-x86-64)
[ -x /usr/lib/wine/wine64 ] || need_windows+=(wine64)
# Signed self-extracting files are made and verified at test time.
command -v osslsigncode >/dev/null || need_windows+=(osslsigncode)
command -v openssl >/dev/null || need_windows+=(openssl)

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

# The locales the tests run under, as "name source charmap": Wine takes its
# ANSI code page from the host's locale (932 from ja_JP.UTF-8, 1252 from
# en_US.UTF-8), and the Linux programs convert names to the locale's code
# set (UTF-8, EUC-JP, Shift-JIS).
locales_needed=(
  "ja_JP.UTF-8 ja_JP UTF-8"
  "en_US.UTF-8 en_US UTF-8"
  "ja_JP.EUC-JP ja_JP EUC-JP"
  "ja_JP.SJIS ja_JP SHIFT_JIS"
)
# locale -a prints names in its own spelling: lower case, no hyphen in the code set.
have_locale() {
  local wanted
  wanted=$(echo "$1" | tr 'A-Z' 'a-z' | tr -d '-')
  locale -a 2>/dev/null | tr 'A-Z' 'a-z' | tr -d '-' | grep -qx "$wanted"
}
locales=yes
for entry in "${locales_needed[@]}"; do
  read -r name source charmap <<<"$entry"
  have_locale "$name" && continue
  if [ "$(id -u)" = 0 ] && command -v localedef >/dev/null; then
    # Shift-JIS is not ASCII-compatible to glibc, which warns and makes it
    # anyway with -c.
    localedef -c -i "$source" -f "$charmap" "$name" >/dev/null 2>&1 || true
  fi
  if ! have_locale "$name"; then
    echo "Missing locale: $name (make it with: sudo localedef -c -i $source -f $charmap $name)" >&2
    locales=no
  fi
done

windows=yes
{ command -v x86_64-w64-mingw32-g++ >/dev/null && [ -x /usr/lib/wine/wine64 ] &&
  command -v osslsigncode >/dev/null && command -v openssl >/dev/null; } || windows=no
fuzz=yes
{ command -v clang++ >/dev/null && ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; } || fuzz=no
echo "windows=$windows fuzz=$fuzz locales=$locales"
