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
[ -e /usr/include/lzma.h ] && ls /usr/lib/*/liblzma.a >/dev/null 2>&1 || need_native+=(liblzma-dev)
# The benchmarks run xz and 7z beside zark.
command -v xz >/dev/null || need_native+=(xz-utils)
command -v 7z >/dev/null || need_native+=(p7zip-full)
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
# The Windows liblzma is built from Debian's source package.
command -v dpkg-source >/dev/null || need_windows+=(dpkg-dev)
command -v make >/dev/null || need_windows+=(make)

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

# liblzma: Debian's static library for the Linux programs; for the Windows
# programs a static library cross-built here from Debian's source package of
# xz-utils (Debian has no MinGW build of it): decoders only for the stub,
# encoders too for zark.exe. Both land in deps/liblzma-mingw/ in the tree.
lzma_mingw=yes
build_lzma_mingw() {
  local root deps src
  root=$(cd "$(dirname "$0")/.." && pwd)
  deps="$root/deps"
  [ -e "$deps/liblzma-mingw/decoder/lib/liblzma.a" ] &&
    [ -e "$deps/liblzma-mingw/full/lib/liblzma.a" ] && return 0
  command -v x86_64-w64-mingw32-gcc >/dev/null || return 1
  mkdir -p "$deps/src"
  src=$(ls -d "$deps"/src/xz-utils-*/ 2>/dev/null | head -n 1)
  if [ -z "$src" ]; then
    if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
      add_deb_src_lines
      apt-get update -qq >&2 || true
    fi
    (cd "$deps/src" && apt-get source -qq xz-utils >&2) || {
      echo "Cannot get the source of xz-utils for the Windows liblzma: apt-get source xz-utils failed." >&2
      echo "Add a deb-src line like your deb lines to the apt sources (or copy the unpacked source to $deps/src/), then run again." >&2
      return 1
    }
    src=$(ls -d "$deps"/src/xz-utils-*/ 2>/dev/null | head -n 1)
    [ -n "$src" ] || { echo "apt-get source xz-utils gave no source folder" >&2; return 1; }
  fi
  # Raw LZMA2 streams behind the x86 branch filter are all the programs use.
  local common=(--host=x86_64-w64-mingw32 --disable-shared --enable-static
    --disable-threads --disable-xz --disable-xzdec --disable-lzmadec --disable-lzmainfo
    --disable-lzma-links --disable-scripts --disable-doc --disable-nls
    --disable-microlzma --disable-lzip-decoder --enable-checks=crc32
    --enable-decoders=lzma1,lzma2,x86)
  local kind
  for kind in decoder full; do
    local extra=(--disable-encoders)
    [ "$kind" = full ] && extra=(--enable-encoders=lzma1,lzma2,x86)
    rm -rf "$deps/build-lzma-$kind"
    mkdir -p "$deps/build-lzma-$kind"
    (cd "$deps/build-lzma-$kind" &&
      "$src/configure" "${common[@]}" "${extra[@]}" --prefix="$deps/liblzma-mingw/$kind" \
        CFLAGS="-O2 -ffunction-sections -fdata-sections" >/dev/null &&
      make -j2 -C src/liblzma >/dev/null && make -C src/liblzma install >/dev/null) >&2 || {
        echo "Building the Windows liblzma ($kind) failed; see the messages above" >&2
        return 1
      }
  done
  rm -rf "$deps"/build-lzma-*
}
# A deb-src line for every deb line of the machine's own sources, in the
# same form, so that apt-get source reaches the same archives.
add_deb_src_lines() {
  local f out=/etc/apt/sources.list.d/zark-deb-src.sources
  [ -e "$out" ] && return 0
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -e "$f" ] && [ "$f" != "$out" ] || continue
    grep -q '^Types:.*deb-src' "$f" && continue
    sed -n '/^Types:/{s/^Types:.*/Types: deb-src/;p;d};p' "$f" | sed '/^#/d'
    echo
  done >"$out.tmp"
  local lists=()
  [ -e /etc/apt/sources.list ] && lists+=(/etc/apt/sources.list)
  for f in /etc/apt/sources.list.d/*.list; do [ -e "$f" ] && lists+=("$f"); done
  local line
  if [ ${#lists[@]} -gt 0 ]; then
    grep -h '^deb ' "${lists[@]}" | sed 's/^deb /deb-src /' >"${out%.sources}.list.tmp"
    if [ -s "${out%.sources}.list.tmp" ]; then
      mv "${out%.sources}.list.tmp" "${out%.sources}.list"
    else
      rm -f "${out%.sources}.list.tmp"
    fi
  fi
  if grep -q 'Types:' "$out.tmp"; then mv "$out.tmp" "$out"; else rm -f "$out.tmp"; fi
}

windows=yes
build_lzma_mingw || lzma_mingw=no
{ [ "$lzma_mingw" = yes ] && command -v x86_64-w64-mingw32-g++ >/dev/null && [ -x /usr/lib/wine/wine64 ] &&
  command -v osslsigncode >/dev/null && command -v openssl >/dev/null; } || windows=no
fuzz=yes
{ command -v clang++ >/dev/null && ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; } || fuzz=no
echo "windows=$windows fuzz=$fuzz locales=$locales"
