#!/usr/bin/env bash
# Makes the release's R source package, DIST/ostrivane_VERSION.tar.gz, the
# same bytes on every run from one commit: r/tools/make-source.sh, then
# R CMD build, then the archive written again with the commit's time
# (SOURCE_DATE_EPOCH, else the last commit's), sorted entries owned by root,
# and the Packaged line of DESCRIPTION, the one thing R CMD build stamps
# with the time and the user, set to that time.
#
# usage: r/tools/release-tarball.sh DIST
set -euo pipefail
[ $# -eq 1 ] && [ -n "$1" ] || { echo "usage: r/tools/release-tarball.sh DIST" >&2; exit 2; }
root=$(cd "$(dirname "$0")/../.." && pwd)
dist=$(realpath -m -- "$1")
epoch=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export LC_ALL=C TZ=UTC
umask 022

"$root/r/tools/make-source.sh" "$work/source/ostrivane" >/dev/null
version=$(sed -n 's/^Version: //p' "$work/source/ostrivane/DESCRIPTION")
(cd "$work" && R CMD build --no-manual source/ostrivane >build.log 2>&1) ||
    { cat "$work/build.log" >&2; exit 1; }
mkdir "$work/unpacked"
tar -xzf "$work/ostrivane_$version.tar.gz" -C "$work/unpacked"
sed -i "s/^Packaged: .*/Packaged: $(date -u -d "@$epoch" '+%Y-%m-%d %H:%M:%S') UTC; the Ostrivane developers/" \
    "$work/unpacked/ostrivane/DESCRIPTION"
mkdir -p "$dist"
tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$epoch" --format=ustar \
    -C "$work/unpacked" -cf - ostrivane | gzip -9n >"$dist/ostrivane_$version.tar.gz"
echo "$dist/ostrivane_$version.tar.gz"
