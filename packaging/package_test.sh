#!/usr/bin/env bash
# The Debian package as a user gets it: built by CPack from this build folder, checked by
# lintian, unpacked into a scratch root and run from there with nothing of the build folder.
#   package_test.sh BUILD_DIR SCRATCH
set -euo pipefail
build=$1
scratch=$2
rm -rf "$scratch"
mkdir -p "$scratch/root" "$scratch/home"
# ./run test does not install the package's tools; ./run package (and so CI) does. Without
# them the test says so and counts as skipped, never as passed.
for tool in cpack dpkg-deb dpkg-shlibdeps lintian fakeroot file; do
  command -v "$tool" >/dev/null || { echo "package test: $tool is missing (./run package installs it)"; exit 77; }
done

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/package" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; exit 1; }
deb=$(ls "$scratch"/package/dbupdate_*.deb)
ls "$scratch"/package/dbupdate-dbgsym_*.ddeb >/dev/null
lintian --fail-on error "$deb"

# What the package depends on and where it puts its files.
fields=$(dpkg-deb -f "$deb" Depends Recommends)
for dep in libc6 libodbc2 libsqlite3-0 libstdc++6 "Recommends: tdsodbc"; do
  grep -q -- "$dep" <<<"$fields" || { echo "package test: '$dep' missing in: $fields"; exit 1; }
done
dpkg-deb -x "$deb" "$scratch/root"
root=$scratch/root
for f in usr/bin/dbupdate usr/share/locale/de/LC_MESSAGES/dbupdate.mo \
  usr/share/doc/dbupdate/copyright usr/share/doc/dbupdate/changelog.gz \
  usr/share/man/man1/dbupdate.1.gz usr/share/man/de/man1/dbupdate.1.gz \
  usr/share/bash-completion/completions/dbupdate usr/libexec/dbupdate/dbupdate-check \
  usr/lib/systemd/system/dbupdate-check.service usr/lib/systemd/system/dbupdate-check.timer \
  etc/dbupdate.conf etc/dbupdate/databases.list etc/logrotate.d/dbupdate; do
  [ -f "$root/$f" ] || { echo "package test: $f is not in the package"; exit 1; }
done
conffiles=$(dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./conffiles)
[ "$conffiles" = $'/etc/dbupdate.conf\n/etc/dbupdate/databases.list\n/etc/logrotate.d/dbupdate' ] ||
  { echo "package test: conffiles are: $conffiles"; exit 1; }
# The timer is installed but not enabled: the package has no maintainer script that would.
if dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -q -E 'postinst|prerm'; then
  echo "package test: a maintainer script enables or stops something"; exit 1
fi
bash -n "$root/usr/share/bash-completion/completions/dbupdate"
module=$(find "$root/usr/lib" -name libXPDyDBU2001.so)
[ -n "$module" ] || { echo "package test: the component module is not in the package"; exit 1; }
# Stripped, and nothing points back into the build folder.
for f in "$root/usr/bin/dbupdate" "$module"; do
  file "$f" | grep -q ", stripped" || { echo "package test: $f is not stripped"; exit 1; }
  if grep -q -a -F "$build" "$f"; then echo "package test: $f names the build folder"; exit 1; fi
done

# Run from the unpacked tree, in a clean environment: the module and the German catalogue are
# found relative to the program.
run() {
  (cd "$scratch" && env -i PATH=/usr/bin:/bin HOME="$scratch/home" "$@")
}
dbu=$root/usr/bin/dbupdate
run "$dbu" --version | grep -q "^dbupdate .*component XPDyDBU2001"
run "$dbu" create --db "$scratch/p.db" --scale 10
run "$dbu" update --db "$scratch/p.db" --quiet
run "$dbu" verify --db "$scratch/p.db"
german=$(run env LANG=de_DE.UTF-8 "$dbu" status --db "$scratch/missing.db" 2>&1 || true)
english=$(run env LANG=C "$dbu" status --db "$scratch/missing.db" 2>&1 || true)
[ "$german" != "$english" ] || { echo "package test: no German messages: $german"; exit 1; }
echo "package test: $deb passed"
