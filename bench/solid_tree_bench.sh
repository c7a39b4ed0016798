#!/usr/bin/env bash
# Solid groups on whole trees: the payload of a self-extracting file (its
# size less the stub's) against 7-Zip's default .7z (7z a: solid LZMA2 with
# its executable filter) and tar | xz -6; extraction time against tar -xJf,
# as the median of alternating rounds; peak memory of the extraction; and
# packing time against xz -6 -T0 on the same tar.
#
#   bench/solid_tree_bench.sh ZARK_BUILD_DIR [ROUNDS] [TREE...]
#
# Links are followed by all three. Default trees: /usr/include (text) and 64 MiB of programs and libraries
# from /usr/lib and /usr/bin. Needs 7z (p7zip-full), xz, tar and
# /usr/bin/time.
set -euo pipefail
build=$(cd "$1" && pwd)
rounds=${2:-3}
shift $(( $# >= 2 ? 2 : 1 ))
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
zark="$build/zark"
stub="$build/zarksfx"
stub_size=$(stat -c %s "$stub")

programs_tree() {
  local out=$work/programs
  mkdir -p "$out"
  python3 - "$out" <<'PY'
import os, shutil, sys
out, total, limit = sys.argv[1], 0, 64 << 20
for top in ("/usr/lib", "/usr/bin"):
    for base, dirs, files in sorted(os.walk(top)):
        dirs.sort()
        for name in sorted(files):
            path = os.path.join(base, name)
            try:
                if os.path.islink(path) or not os.path.isfile(path):
                    continue
                size = os.path.getsize(path)
                if size > 8 << 20 or total + size > limit:
                    continue
                with open(path, "rb") as f:
                    if f.read(4) != b"\x7fELF":
                        continue
                shutil.copyfile(path, os.path.join(out, path.replace("/", "_")))
                total += size
            except OSError:
                continue
        if total >= limit - (1 << 20):
            sys.exit(0)
PY
  echo "$out"
}

median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }
seconds() { local s; s=$(date +%s.%N); "$@" >/dev/null 2>&1; echo "$(date +%s.%N) - $s" | bc; }

trees=("$@")
[ ${#trees[@]} -gt 0 ] || trees=("$(programs_tree)" /usr/include)
printf 'stub %d bytes\n' "$stub_size"
for tree in "${trees[@]}"; do
  name=$(basename "$tree")
  parent=$(dirname "$tree")
  input=$(du -sb "$tree" | cut -f1)
  tar -h -C "$parent" -cf "$work/t.tar" "$name"
  pack_zark=$(seconds "$zark" create -q --follow-links --target linux "$work/t.run" -C "$parent" "$name")
  pack_xz=$(seconds sh -c "xz -6 -T0 -c '$work/t.tar' > '$work/t.tar.xz'")
  (cd "$parent" && 7z a -bd -l "$work/t.7z" "$name" >/dev/null)
  payload=$(( $(stat -c %s "$work/t.run") - stub_size - 8 ))
  xz_size=$(stat -c %s "$work/t.tar.xz")
  sz_size=$(stat -c %s "$work/t.7z")
  printf '%s: %d bytes in\n' "$tree" "$input"
  printf '  zark payload %d (%.3f)  7z %d (%.3f)  tar|xz -6 %d (%.3f)  -> %s\n' \
    "$payload" "$(echo "$payload / $input" | bc -l)" "$sz_size" "$(echo "$sz_size / $input" | bc -l)" \
    "$xz_size" "$(echo "$xz_size / $input" | bc -l)" \
    "$([ "$payload" -le "$sz_size" ] && [ "$payload" -le "$xz_size" ] && echo met || echo MISSED)"
  printf '  packing: zark %.2f s, xz -6 -T0 (tar given) %.2f s\n' "$pack_zark" "$pack_xz"
  ratios=()
  for _ in $(seq "$rounds"); do
    rm -rf "$work/x" && mkdir "$work/x"
    ours=$(cd "$work/x" && seconds "$work/t.run" x)
    rm -rf "$work/x" && mkdir "$work/x"
    theirs=$(seconds tar -C "$work/x" -xJf "$work/t.tar.xz")
    ratios+=("$(echo "$ours / $theirs" | bc -l)")
    printf '  round: zark %.2f s, tar -xJf %.2f s\n' "$ours" "$theirs"
  done
  m=$(printf '%s\n' "${ratios[@]}" | median)
  printf '  extraction time / tar -xJf: median %.2f -> %s\n' "$m" "$(echo "$m <= 0.8" | bc -l | sed 's/1/met/;s/0/MISSED/')"
  rm -rf "$work/x" && mkdir "$work/x"
  (cd "$work/x" && /usr/bin/time -o "$work/peak" -f %M "$work/t.run" x >/dev/null 2>&1)
  peak=$(tail -n 1 "$work/peak")
  printf '  peak memory of the extraction %d KiB -> %s\n' "$peak" "$([ "$peak" -le $((256 << 10)) ] && echo met || echo MISSED)"
  rm -f "$work"/t.*
done
