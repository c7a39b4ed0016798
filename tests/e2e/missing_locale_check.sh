#!/usr/bin/env bash
# The test command on a machine without the locales the tests run under: it
# names each missing one, with the command that makes it, and stops before
# building, instead of letting a test fail for a reason that is not its own.
# A machine with them all goes on. Fake `locale` and `id` commands stand for
# the machine (not root, so nothing is installed or made); a fake `cmake`
# tells whether the test command went on to build.
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
fake=$(mktemp -d)
trap 'rm -rf "$fake"' EXIT
cat >"$fake/id" <<'END'
#!/bin/sh
echo 1000
END
cat >"$fake/cmake" <<'END'
#!/bin/sh
echo "cmake was run" >&2
exit 3
END
chmod +x "$fake/id" "$fake/cmake"
failures=0
fail() {
  echo "FAIL $1"
  failures=$((failures + 1))
}

# (what `locale -a` lists, in its own spelling; whether all are there)
for case in "C C.utf8 POSIX|no" "C ja_JP.utf8 en_US.utf8 ja_JP.eucjp ja_JP.sjis POSIX|yes"; do
  listed=${case%|*}
  complete=${case#*|}
  printf '#!/bin/sh\nfor name in %s; do echo "$name"; done\n' "$listed" >"$fake/locale"
  chmod +x "$fake/locale"
  output=$(cd "$root" && PATH="$fake:$PATH" tools/test_all.sh 2>&1)
  status=$?
  missing=$(printf '%s\n' "$output" | grep -c '^Missing locale: ')
  if [ "$complete" = no ]; then
    for wanted in "ja_JP.UTF-8 (make it with: sudo localedef -c -i ja_JP -f UTF-8 ja_JP.UTF-8)" \
      "en_US.UTF-8 (make it with: sudo localedef -c -i en_US -f UTF-8 en_US.UTF-8)" \
      "ja_JP.EUC-JP (make it with: sudo localedef -c -i ja_JP -f EUC-JP ja_JP.EUC-JP)" \
      "ja_JP.SJIS (make it with: sudo localedef -c -i ja_JP -f SHIFT_JIS ja_JP.SJIS)"; do
      printf '%s\n' "$output" | grep -qxF "Missing locale: $wanted" || fail "not named: $wanted"
    done
    [ "$missing" = 4 ] || fail "$missing locales named as missing, 4 expected"
    [ "$status" = 1 ] || fail "exit status $status, 1 expected"
    printf '%s\n' "$output" | grep -q '^Stopped: make the missing locales' || fail "no closing line"
    printf '%s\n' "$output" | grep -q 'cmake was run' && fail "went on to build"
    last=$(cd "$root" && PATH="$fake:$PATH" tools/setup_deps.sh 2>/dev/null | tail -n 1)
    case "$last" in *locales=no*) ;; *) fail "set-up says \"$last\"" ;; esac
  else
    [ "$missing" = 0 ] || fail "a locale named as missing although all are there"
    printf '%s\n' "$output" | grep -q 'cmake was run' || fail "stopped before building: $output"
  fi
done
[ "$failures" = 0 ] || exit 1
echo "missing locales: named, and the test command stops before building"
