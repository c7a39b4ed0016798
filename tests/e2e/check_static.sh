#!/usr/bin/env bash
# The Linux stub runs on any x86-64 Linux: a static executable, with no
# program interpreter, no dynamic section and no C library version it needs.
# It travels in every self-extracting file, so it also stays within its
# budget of 512 KiB, every decoder included (linked with glibc's static C
# library it was 1 MB).
set -eu
stub=$1
failed=0
if readelf -lW "$stub" | grep -q 'INTERP'; then
  echo "FAIL: $stub names a program interpreter"
  failed=1
fi
if ! readelf -dW "$stub" | grep -q 'no dynamic section'; then
  echo "FAIL: $stub has a dynamic section"
  failed=1
fi
versions=$(readelf -VW "$stub" | grep -o 'GLIBC_[0-9.]*' | sort -u | tr '\n' ' ' || true)
if [ -n "$versions" ]; then
  echo "FAIL: $stub needs $versions"
  failed=1
fi
budget=$((512 * 1024))
size=$(stat -c %s "$stub")
if [ "$size" -gt "$budget" ]; then
  echo "FAIL: $stub is $size bytes, beyond its budget of $budget"
  failed=1
fi
[ "$failed" = 0 ] || exit 1
echo "static executable: no interpreter, no dynamic section, no version needs; $size bytes of $budget"
