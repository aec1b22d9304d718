#!/usr/bin/env bash
# Tests the release files from the files alone, as their users get them:
# - scripts/release.sh refuses, and leaves as they are, a file or a folder
#   not its own given as its build or output folder;
# - scripts/release.sh run twice, in two build and output folders, writes the
#   same bytes, and no file holds a path of the machine that built it;
# - every version (header, tool, manual page, pkg-config, CMake package,
#   DLL resources, Debian package, wheel, npm package, CHANGELOG.md) is
#   project()'s;
# - the Debian package has no lintian error; the archives hold what they should;
# - every binary shipped has the protections of cmake/Hardening.cmake, read
#   from its ELF or PE headers (scripts/lib/check_hardening.py);
# - the examples of examples/installed/, shown in the README, give the
#   reference bits (examples/installed/expected.txt): C with find_package and
#   with pkg-config against the unpacked tarball, C++ on the resumable
#   estimator, C built by MinGW against the zip's .dll.a and .lib and run
#   under Wine (32 and 64 bits), C and the stream API compiled for the MSVC
#   ABI by clang and linked by lld-link with the zip's .lib (/safeseh on
#   x86) under Wine, C# through P/Invoke under Mono, Python from
#   the wheel in a fresh virtual environment, JavaScript from the npm
#   package installed offline into an empty folder;
# - the Debian package installed with dpkg -i works, and dpkg -r leaves
#   nothing of it (this part needs root, and an ostrivane package not
#   installed already).
# Without the tools it skips, saying so; with CI=true it fails instead.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

source scripts/lib/require.sh
source scripts/lib/npm-smoke.sh
require_tools test-release "release tests" \
    "apt-get install cmake g++ g++-mingw-w64-i686 g++-mingw-w64-x86-64 clang lld llvm devscripts wine dpkg-dev lintian mono-mcs mono-runtime pkg-config python3-build emscripten node-acorn npm" \
    cmake g++ i686-w64-mingw32-gcc x86_64-w64-mingw32-gcc clang lld-link llvm-dlltool hardening-check \
    wine dpkg-deb dpkg-shlibdeps lintian mcs mono pkg-config emcc node npm
require_python_modules test-release "release tests" \
    "apt-get install python3-build python3-setuptools python3-wheel python3-venv python3-numpy python3-pefile" \
    build setuptools wheel venv numpy pefile

scratch=$(mktemp -d)
installed=false
# A check that fails while the package is installed still removes it.
cleanup() {
    if [ "$installed" = true ]; then dpkg -r ostrivane >/dev/null 2>&1 || true; fi
    rm -rf "$scratch"
}
trap cleanup EXIT
examples=$root/examples/installed
expected=$examples/expected.txt
fail() { echo "test-release: FAILED: $*" >&2; exit 1; }
passed() { echo "test-release: ok: $*"; }
# same_as_expected WHAT FILE: FILE (line ends of either kind) is the reference.
same_as_expected() {
    tr -d '\r' <"$2" | cmp -s - "$expected" ||
        fail "$1 printed other results than examples/installed/expected.txt: $(tr -d '\r' <"$2" | diff - "$expected" | head -5)"
}

# --- folders that are not an earlier release's are left alone -------------
# release.sh empties its folders first: a file, or a folder holding anything
# but release files (here a checkout named ostrivane), is refused untouched.
mkdir -p "$scratch/parent/ostrivane" "$scratch/release-files"
echo kept >"$scratch/parent/ostrivane/README.md"
echo kept >"$scratch/a-file"
touch "$scratch/release-files/SHA256SUMS"
for arguments in "--dist $scratch/parent" "--dist $scratch/a-file" "--build $scratch/a-file" \
    "--dist $scratch/release-files --build $scratch/parent" "--dist"; do
    status=0
    # shellcheck disable=SC2086 # the arguments are split on purpose
    scripts/release.sh $arguments >/dev/null 2>&1 || status=$?
    [ "$status" -eq 2 ] || fail "scripts/release.sh $arguments: exit status $status, not 2"
done
[ "$(cat "$scratch/parent/ostrivane/README.md" "$scratch/a-file")" = "kept
kept" ] && [ -f "$scratch/release-files/SHA256SUMS" ] ||
    fail "scripts/release.sh deleted a folder or file that was not an earlier release's"
passed "scripts/release.sh refuses a file or a folder that is not an earlier release's, and leaves it"

# --- one command, twice, the same bytes, whatever the checkout holds --------
start=$(date +%s)
scripts/release.sh --build "$scratch/build-a" --dist "$scratch/dist-a" >/dev/null 2>"$scratch/release-a.txt" ||
    { cat "$scratch/release-a.txt" >&2; fail "scripts/release.sh failed"; }
seconds=$(($(date +%s) - start))
# The second run is made from a clone of the same commit that a umask of 077
# made (every file 0600, every folder 0700), holding untracked files and a
# modified one where packages take their files from, with compilers and
# flags in the environment, extra LDFLAGS among them. It writes over a copy
# of the first run's files, as a release made again into dist/ does: an
# earlier release's files are replaced, not refused. Only the commit may
# reach the packages, so it must write the same bytes.
clone=$scratch/clone
(umask 077 && git clone -q --no-checkout "$root" "$clone" && git -C "$clone" checkout -q "$(git rev-parse HEAD)")
[ "$(stat -c %a "$clone/LICENSE")" = 600 ] || fail "the umask 077 clone has LICENSE $(stat -c %a "$clone/LICENSE"), not 600"
echo "print('not committed')" >"$clone/python/ostrivane/scratch_local.py"
echo "export const notCommitted = true;" >"$clone/js/src/scratch-local.js"
echo "not committed" >"$clone/src/estimator/scratch-local.txt"
echo "# not committed" >>"$clone/python/ostrivane/_names.py"
echo "// not committed" >>"$clone/js/src/csv.js"
echo "not committed" >>"$clone/LICENSE"
cp -r "$scratch/dist-a" "$scratch/dist-b"
(umask 077 && CC=clang CXX=clang++ CFLAGS=-O0 CXXFLAGS="-O0 -ffast-math" LDFLAGS=-Wl,-z,now \
    "$clone/scripts/release.sh" --build "$scratch/build-b" --dist "$scratch/dist-b") >/dev/null 2>"$scratch/release-b.txt" ||
    { cat "$scratch/release-b.txt" >&2; fail "scripts/release.sh fails from a umask 077 clone with files not committed and LDFLAGS=-Wl,-z,now"; }
for said in python/ostrivane/scratch_local.py js/src/scratch-local.js src/estimator/scratch-local.txt \
    python/ostrivane/_names.py js/src/csv.js LICENSE "LDFLAGS=-Wl,-z,now" "CC=clang" "CXXFLAGS=-O0 -ffast-math"; do
    grep -qF -- "$said" "$scratch/release-b.txt" ||
        fail "scripts/release.sh did not name $said, which it left out or ignored: $(cat "$scratch/release-b.txt")"
done
dist=$scratch/dist-a
cmp -s "$dist/SHA256SUMS" "$scratch/dist-b/SHA256SUMS" ||
    fail "the release from the umask 077 clone, with files not committed and compilers and flags in the environment, differs from the first: $(diff "$dist/SHA256SUMS" "$scratch/dist-b/SHA256SUMS")"
(cd "$dist" && sha256sum --check --quiet SHA256SUMS) || fail "SHA256SUMS does not match the files"
[ "$(wc -l <"$dist/SHA256SUMS")" -eq 7 ] || fail "SHA256SUMS lists $(wc -l <"$dist/SHA256SUMS") files, not 7"
passed "scripts/release.sh made the same $(wc -l <"$dist/SHA256SUMS") files twice (one run: $seconds s), the second from a umask 077 clone with untracked and modified files, CC, CFLAGS and LDFLAGS=-Wl,-z,now, which it named and left out"

version=$(sed -n 's/^project(ostrivane VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
[ -n "$version" ] || fail "no version in project() of CMakeLists.txt"
major=${version%%.*}
tarball=$dist/ostrivane-$version-linux-x86_64.tar.gz
deb=$dist/ostrivane_${version}_amd64.deb
zip=$dist/ostrivane-$version-windows.zip
# The wheel's platform tag is the manylinux level of its binaries, checked
# below.
wheel=$(find "$dist" -name "ostrivane-$version-py3-none-*.whl")
[ "$(wc -l <<<"$wheel")" -eq 1 ] && [ -n "$wheel" ] || fail "scripts/release.sh made not one wheel but: $wheel"
npm_package=$dist/ostrivane-$version.tgz
source_archive=$dist/ostrivane-$version.tar.gz
r_package=$dist/ostrivane_$version.tar.gz
for file in "$tarball" "$deb" "$zip" "$wheel" "$npm_package" "$source_archive" "$r_package"; do
    [ -f "$file" ] || fail "scripts/release.sh made no $(basename "$file")"
done

# Everything unpacked, for the checks below.
unpacked=$scratch/unpacked
mkdir -p "$unpacked/deb" "$unpacked/wheel"
tar -xzf "$tarball" -C "$unpacked"
prefix=$unpacked/ostrivane-$version-linux-x86_64
dpkg-deb -R "$deb" "$unpacked/deb"
/usr/bin/python3 -m zipfile -e "$zip" "$unpacked"
windows=$unpacked/ostrivane-$version-windows
/usr/bin/python3 -m zipfile -e "$wheel" "$unpacked/wheel"
mkdir -p "$unpacked/npm"
tar -xzf "$npm_package" -C "$unpacked/npm"

if grep -rlF -e "$root" -e "$scratch/build" -e "$clone" "$unpacked"; then
    fail "the files above hold a path of the build machine ($root, $clone or $scratch/build-a)"
fi
passed "no file names the source or build folders"

# --- the source archive and every entry's permissions ------------------------
tar -tzf "$source_archive" | grep -v '/$' | sed "s|^ostrivane-$version/||" | sort >"$scratch/source-files.txt"
git ls-tree -r --name-only HEAD | sort | diff - "$scratch/source-files.txt" >&2 ||
    fail "ostrivane-$version.tar.gz does not hold the files of commit $(git rev-parse --short HEAD) under ostrivane-$version/"
# Each package's entries, as its users' tools unpack them: folders 0755,
# files 0644 or 0755; the Debian package's data and the npm package's
# entries included.
dpkg-deb --fsys-tarfile "$deb" >"$scratch/deb-data.tar"
/usr/bin/python3 - "$tarball" "$scratch/deb-data.tar" "$npm_package" "$source_archive" "$r_package" "$zip" "$wheel" <<'PY' ||
import stat, sys, tarfile, zipfile
bad = []
for path in sys.argv[1:]:
    if path.endswith((".zip", ".whl")):
        with zipfile.ZipFile(path) as archive:
            entries = [(info.filename, info.external_attr >> 16) for info in archive.infolist()]
    else:
        with tarfile.open(path) as archive:
            entries = [(member.name, member.mode | (stat.S_IFDIR if member.isdir() else
                        stat.S_IFLNK if member.issym() else stat.S_IFREG)) for member in archive
                       if member.type != tarfile.XGLTYPE]
    for name, mode in entries:
        kind, permissions = stat.S_IFMT(mode), stat.S_IMODE(mode)
        if kind == stat.S_IFLNK:
            continue
        allowed = (0o755,) if kind == stat.S_IFDIR or name.endswith("/") else (0o644, 0o755)
        if permissions not in allowed:
            bad.append(f"{path.rsplit('/', 1)[-1]}: {name} {permissions:04o}")
print("\n".join(bad[:20]), file=sys.stderr)
sys.exit(1 if bad else 0)
PY
    fail "entries above have other permissions than 0644 or 0755 (folders 0755)"
passed "the source archive holds the commit's files; every entry of the seven files is 0644 or 0755"

# --- versions ----------------------------------------------------------------
header=$prefix/include/ostrivane_version.h
from_header=$(sed -n 's/^#define OSTRIVANE_VERSION_\(MAJOR\|MINOR\|PATCH\) //p' "$header" | paste -sd.)
grep -q "^#define OSTRIVANE_VERSION_STRING \"$version\"$" "$header" || fail "OSTRIVANE_VERSION_STRING is not \"$version\""
from_tool=$("$prefix/bin/ostrivane" --version)
from_page=$(gzip -dc "$prefix/share/man/man1/ostrivane.1.gz" | sed -n 's/^\.TH OSTRIVANE 1 "[^"]*" "ostrivane \([^"]*\)".*/\1/p')
from_pc=$(PKG_CONFIG_PATH=$prefix/lib/pkgconfig pkg-config --modversion ostrivane)
from_stream_pc=$(PKG_CONFIG_PATH=$prefix/lib/pkgconfig pkg-config --modversion ostrivane-stream)
from_cmake=$(sed -n 's/^set(PACKAGE_VERSION "\(.*\)")$/\1/p' "$prefix/lib/cmake/Ostrivane/OstrivaneConfigVersion.cmake")
from_deb=$(dpkg-deb -f "$deb" Version)
from_wheel=$(sed -n 's/^Version: //p' "$unpacked/wheel/ostrivane-$version.dist-info/METADATA")
from_npm=$(node -p 'require(process.argv[1]).version' "$unpacked/npm/package/package.json")
from_changelog=$(sed -n 's/^## \([0-9][0-9.]*\) .*/\1/p' CHANGELOG.md | head -1)
from_soname=$(readelf -d "$prefix/lib/libostrivane.so.$version" | sed -n 's/.*(SONAME).*\[libostrivane\.so\.\(.*\)\]/\1/p')
# Each DLL's version resource: its ProductVersion key and value are UTF-16
# strings, with padding between them.
from_dlls=$(/usr/bin/python3 - "$windows"/x*/*.dll <<'PY' | sort -u | paste -sd' '
import sys
key = "ProductVersion\0".encode("utf-16-le")
for path in sys.argv[1:]:
    data = open(path, "rb").read()
    at = data.find(key)
    words = [w for w in data[at:at + 100].decode("utf-16-le", "replace").split("\0") if w] if at >= 0 else []
    print(words[1] if len(words) > 1 else "none")
PY
)
for found in "header $from_header" "tool ${from_tool#ostrivane }" "man-page $from_page" "DLLs $from_dlls" \
             "ostrivane.pc $from_pc" "ostrivane-stream.pc $from_stream_pc" "CMake-package $from_cmake" \
             "Debian-package $from_deb" "wheel $from_wheel" "npm-package $from_npm" "CHANGELOG.md $from_changelog"; do
    [ "${found#* }" = "$version" ] || fail "the ${found%% *} says version '${found#* }', project() $version"
done
[ "$from_soname" = "$major" ] || fail "the SONAME is libostrivane.so.$from_soname, not .$major"
passed "every version is $version (SONAME libostrivane.so.$major)"

# --- the Debian package and the archives' contents ---------------------------
lintian --no-tag-display-limit "$deb" >"$scratch/lintian.txt" 2>&1 || true
if grep -q '^E:' "$scratch/lintian.txt"; then
    cat "$scratch/lintian.txt" >&2
    fail "lintian finds errors in $(basename "$deb")"
fi
passed "lintian: no error ($(grep -c '^W:' "$scratch/lintian.txt" || true) warnings)"
grep -qx 'activate-noawait ldconfig' "$unpacked/deb/DEBIAN/triggers" || fail "the package has no ldconfig trigger"
# The symbols file: for each library, the dependency template and then
# exactly the symbols its dynamic table defines, name@node, each since the
# release that first shipped the node (1.1.0 for OSTRIVANE_1.0 and
# OSTRIVANE_STREAM_1.0, 1.2.0 for OSTRIVANE_STREAM_1.1), as dpkg-gensymbols
# would write them.
[ -f "$unpacked/deb/DEBIAN/symbols" ] || fail "the Debian package's control archive has no symbols file"
for library in libostrivane libostrivane_stream; do
    soname=$library.so.$major
    from_file=$(awk -v soname="$soname" '/^[^ *]/ { inside = ($1 == soname) }
        inside && /^ / { print $1 " " $2 }' "$unpacked/deb/DEBIAN/symbols" | LC_ALL=C sort)
    from_library=$(readelf -W --dyn-syms "$unpacked/deb/usr/lib/$soname" |
        awk '$1 ~ /^[0-9]+:$/ && $7 != "UND" && $5 != "LOCAL" { sub(/@@/, "@", $8); n = $8; if (n !~ /@/) n = n "@" n
                  print n (n ~ /@OSTRIVANE_STREAM_1\.1$/ ? " 1.2.0" : " 1.1.0") }' |
        LC_ALL=C sort)
    [ -n "$from_file" ] && [ "$from_file" = "$from_library" ] ||
        fail "the symbols file's entries for $soname are not its exports at their versions: file
$from_file
library
$from_library"
    grep -qx "$soname ostrivane #MINVER#" "$unpacked/deb/DEBIAN/symbols" ||
        fail "the symbols file has no line '$soname ostrivane #MINVER#'"
done
[ "$(awk '/^[^ *]/ { print $1 }' "$unpacked/deb/DEBIAN/symbols" | paste -sd' ')" = "libostrivane.so.$major libostrivane_stream.so.$major" ] ||
    fail "the symbols file names other libraries than libostrivane.so.$major and libostrivane_stream.so.$major"
grep -q '@OSTRIVANE_1\.0 ' "$unpacked/deb/DEBIAN/symbols" && grep -q '@OSTRIVANE_STREAM_1\.0 ' "$unpacked/deb/DEBIAN/symbols" ||
    fail "the symbols file does not name the version nodes OSTRIVANE_1.0 and OSTRIVANE_STREAM_1.0"
passed "the Debian package's symbols file lists exactly the libraries' exports at OSTRIVANE_1.0 and OSTRIVANE_STREAM_1.0"
# Installed-Size as dpkg-gencontrol counts: each file rounded up to a KiB,
# one for every folder and link.
counted=$(dpkg-deb -c "$deb" | awk '$6 != "./" { if (substr($1, 1, 1) == "-") kib += int(($3 + 1023) / 1024); else kib += 1 } END { print kib }')
[ "$(dpkg-deb -f "$deb" Installed-Size)" = "$counted" ] ||
    fail "the Debian package's Installed-Size is $(dpkg-deb -f "$deb" Installed-Size) KiB; its files take $counted"
for listing in "tar -tvzf $tarball" "dpkg-deb -c $deb"; do
    others=$($listing | awk '$2 != "root/root" && $2 != "0/0"')
    [ -z "$others" ] || fail "entries not owned by root/root in ${listing##*/}: $others"
done
for path in usr/lib/libostrivane.so.$major usr/lib/libostrivane_stream.so.$major usr/bin/ostrivane \
            usr/share/doc/ostrivane/copyright usr/lib/cmake/Ostrivane/OstrivaneConfig.cmake; do
    [ -e "$unpacked/deb/$path" ] || fail "the Debian package has no /$path"
done
(cd "$windows" && find . -type f | sort) >"$scratch/zip-files.txt"
for folder in x86 x64; do
    for file in Ostrivane.dll OstrivaneStream.dll libOstrivane.dll.a libOstrivaneStream.dll.a Ostrivane.lib OstrivaneStream.lib \
        cmake/OstrivaneConfig.cmake cmake/OstrivaneConfigVersion.cmake pkgconfig/ostrivane.pc pkgconfig/ostrivane-stream.pc; do
        echo "./$folder/$file"
    done
done | cat - <(printf './%s\n' CHANGELOG.md LICENSE README.md include/ostrivane.h include/ostrivane_stream.h \
    include/ostrivane_stream.hpp include/ostrivane_version.h) | sort >"$scratch/zip-expected.txt"
diff "$scratch/zip-expected.txt" "$scratch/zip-files.txt" >&2 || fail "the Windows zip does not hold the files listed above"
for file in libostrivane.so.1 libostrivane_stream.so.1 ostrivane; do
    [ -f "$unpacked/wheel/ostrivane/$file" ] || fail "the wheel has no ostrivane/$file"
done
passed "the Debian package, the zip and the wheel hold their files"

# --- the wheel's manylinux tag, as auditwheel would check it -----------------
# From every ELF file of the wheel: the newest version of each versioned
# runtime it needs (glibc, libstdc++'s GLIBCXX and CXXABI, libgcc_s's GCC)
# and its NEEDED libraries. manylinux_2_N promises glibc 2.N and the C++
# runtime of that level's oldest distribution; the tag must be the oldest
# level that holds everything, and every library needed must be one that
# manylinux systems have, or the wheel's own.
wheel_binaries=()
while IFS= read -r -d '' file; do
    [ "$(head -c 4 "$file" | od -An -c | tr -d ' ')" = '177ELF' ] && wheel_binaries+=("$file")
done < <(find "$unpacked/wheel" -type f -print0)
tag_problems=$(/usr/bin/python3 - "$wheel" "$unpacked/wheel/ostrivane-$version.dist-info/WHEEL" "${wheel_binaries[@]}" <<'PY'
import re, subprocess, sys
wheel, wheel_file, binaries = sys.argv[1], sys.argv[2], sys.argv[3:]
# glibc minor: newest GLIBCXX, CXXABI and GCC of that level (auditwheel's policy).
levels = {17: ((3, 4, 19), (1, 3, 7), (4, 8, 0)), 28: ((3, 4, 25), (1, 3, 11), (7, 0, 0)),
          31: ((3, 4, 28), (1, 3, 12), (7, 0, 0)), 34: ((3, 4, 29), (1, 3, 13), (7, 0, 0)),
          35: ((3, 4, 30), (1, 3, 13), (12, 0, 0)), 36: ((3, 4, 30), (1, 3, 13), (12, 0, 0))}
system_libraries = {"libc.so.6", "libm.so.6", "libdl.so.2", "librt.so.1", "libpthread.so.0",
                    "libgcc_s.so.1", "libstdc++.so.6", "ld-linux-x86-64.so.2"}
own = {path.rsplit("/", 1)[-1] for path in binaries}
problems, newest = [], {}
for path in binaries:
    versions = subprocess.run(["readelf", "-V", "-W", path], capture_output=True, text=True, check=True).stdout
    needs = versions[versions.find(".gnu.version_r"):] if ".gnu.version_r" in versions else ""
    for runtime, version in re.findall(r"Name: (GLIBC|GLIBCXX|CXXABI|GCC)_([0-9.]+)", needs):
        newest[runtime] = max(newest.get(runtime, ()), tuple(map(int, version.split("."))))
    dynamic = subprocess.run(["readelf", "-d", "-W", path], capture_output=True, text=True, check=True).stdout
    for library in re.findall(r"\(NEEDED\).*\[(.*)\]", dynamic):
        if library not in system_libraries | own:
            problems.append(f"{path.rsplit('/', 1)[-1]} needs {library}, which is neither a manylinux system library nor in the wheel")
name_tag = re.search(r"-py3-none-(.*)\.whl$", wheel).group(1)
tags = re.findall(r"^Tag: (.*)$", open(wheel_file).read(), re.M)
if tags != [f"py3-none-{name_tag}"]:
    problems.append(f"the WHEEL file says {tags}, the file name py3-none-{name_tag}")
fits = [minor for minor, (glibcxx, cxxabi, gcc) in sorted(levels.items())
        if newest.get("GLIBC", ()) <= (2, minor) and newest.get("GLIBCXX", ()) <= glibcxx
        and newest.get("CXXABI", ()) <= cxxabi and newest.get("GCC", ()) <= gcc]
wanted = f"manylinux_2_{fits[0]}_x86_64" if fits else "linux_x86_64"
if name_tag != wanted:
    problems.append(f"tagged {name_tag}, but the binaries need {newest}: {wanted}")
print("; ".join(problems) if problems else
      f"{name_tag}: " + ", ".join(f"{runtime} {'.'.join(map(str, version))}" for runtime, version in sorted(newest.items())))
sys.exit(1 if problems else 0)
PY
) || fail "the wheel's tag: $tag_problems"
passed "the wheel's tag is what its ${#wheel_binaries[@]} binaries need: $tag_problems"

# --- hardening, read from the headers of every binary shipped ---------------
# libostrivane.so calls no libc function whose buffer size the compiler can
# know (memset and memmove into the caller's arrays), so hardening-check
# finds nothing fortified in it although it is built with _FORTIFY_SOURCE.
/usr/bin/python3 scripts/lib/check_hardening.py --unfortified 'libostrivane.so.*' \
    "$prefix/lib/libostrivane.so.$version" "$prefix/lib/libostrivane_stream.so.$version" "$prefix/bin/ostrivane" \
    "$unpacked/deb/usr/lib/libostrivane.so.$version" "$unpacked/deb/usr/lib/libostrivane_stream.so.$version" \
    "$unpacked/deb/usr/bin/ostrivane" "$unpacked/wheel/ostrivane/libostrivane.so.$major" \
    "$unpacked/wheel/ostrivane/libostrivane_stream.so.$major" "$unpacked/wheel/ostrivane/ostrivane" \
    "$windows"/x86/*.dll "$windows"/x64/*.dll >"$scratch/hardening.txt" ||
    fail "a shipped binary lacks a protection cmake/Hardening.cmake asks for (above)"
passed "hardening: $(grep -c ': ok: ' "$scratch/hardening.txt") binaries: stack protector, fortify, full RELRO, PIE tool, endbr pads; DLLs ASLR, NX, high-entropy (x64), NO_SEH (x86)"

# --- the examples against the unpacked tarball -------------------------------
cmake -S "$examples" -B "$scratch/examples" -DCMAKE_PREFIX_PATH="$prefix" >"$scratch/examples.log" 2>&1 &&
    cmake --build "$scratch/examples" >>"$scratch/examples.log" 2>&1 ||
    { cat "$scratch/examples.log" >&2; fail "the examples do not build with find_package(Ostrivane 1.1)"; }
"$scratch/examples/periods" >"$scratch/c-cmake.txt"
same_as_expected "periods.c, built with find_package," "$scratch/c-cmake.txt"
"$scratch/examples/periods_stream" >"$scratch/cpp-stream.txt"
same_as_expected "periods_stream.cpp" "$scratch/cpp-stream.txt"
# shellcheck disable=SC2046 # pkg-config's words are the compiler's arguments
cc -o "$scratch/periods-pkg-config" "$examples/periods.c" $(PKG_CONFIG_PATH=$prefix/lib/pkgconfig pkg-config --cflags --libs ostrivane)
LD_LIBRARY_PATH=$prefix/lib "$scratch/periods-pkg-config" >"$scratch/c-pkg-config.txt"
same_as_expected "periods.c, built with pkg-config," "$scratch/c-pkg-config.txt"
# Under a folder whose path has a space, pkg-config writes it as "\ ",
# which $(...) does not undo: the shell must read the words again (eval),
# as the README says.
spaced="$scratch/with space"
mkdir -p "$spaced"
tar -xzf "$tarball" -C "$spaced"
eval "cc -o \"\$scratch/periods-spaced\" \"\$examples/periods.c\" $(PKG_CONFIG_PATH="$spaced/ostrivane-$version-linux-x86_64/lib/pkgconfig" pkg-config --cflags --libs ostrivane)" ||
    fail "periods.c does not build with eval and pkg-config under a path with a space"
LD_LIBRARY_PATH="$spaced/ostrivane-$version-linux-x86_64/lib" "$scratch/periods-spaced" >"$scratch/c-spaced.txt"
same_as_expected "periods.c, built with eval and pkg-config under a path with a space," "$scratch/c-spaced.txt"
passed "C (find_package, pkg-config, and pkg-config under a path with a space) and C++ examples against the unpacked tarball"

mcs -out:"$scratch/Periods.exe" "$examples/Periods.cs" >/dev/null
LD_LIBRARY_PATH=$prefix/lib mono "$scratch/Periods.exe" >"$scratch/csharp.txt"
same_as_expected "Periods.cs under Mono" "$scratch/csharp.txt"
passed "C# through P/Invoke (Cdecl, float[]) under Mono"

# --- the Windows zip under Wine ------------------------------------------------
for target in x86:i686 x64:x86_64; do
    folder=${target%%:*} compiler=${target#*:}-w64-mingw32-gcc
    mkdir -p "$scratch/wine-$folder"
    cp "$windows/$folder/Ostrivane.dll" "$scratch/wine-$folder/"
    "$compiler" -I"$windows/include" "$examples/periods.c" -L"$windows/$folder" -lOstrivane \
        -o "$scratch/wine-$folder/periods-dll-a.exe"
    "$compiler" -I"$windows/include" "$examples/periods.c" "$windows/$folder/Ostrivane.lib" \
        -o "$scratch/wine-$folder/periods-lib.exe"
    for program in periods-dll-a periods-lib; do
        (cd "$scratch/wine-$folder" && WINEDEBUG=-all wine "./$program.exe" >"$program.txt" 2>/dev/null) ||
            fail "$folder/$program.exe does not run under Wine"
        same_as_expected "$folder/$program.exe under Wine" "$scratch/wine-$folder/$program.txt"
    done
done
passed "MinGW programs linked with the zip's .dll.a and .lib, 32 and 64 bits, under Wine"

# The zip's CMake package and .pc files, each folder's with MinGW: the
# examples built by a cross CMake project with find_package, and the C one
# with pkg-config's flags; a 64-bit build must refuse the 32-bit package.
for target in x86:i686 x64:x86_64; do
    folder=${target%%:*} triplet=${target#*:}-w64-mingw32
    work=$scratch/zip-cmake-$folder
    cmake -S "$examples" -B "$work" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/$triplet.cmake" \
        -DOstrivane_DIR="$windows/$folder/cmake" -DCMAKE_EXE_LINKER_FLAGS=-static >"$work.log" 2>&1 &&
        cmake --build "$work" >>"$work.log" 2>&1 ||
        { cat "$work.log" >&2; fail "the examples do not build with MinGW against the zip's $folder/cmake package"; }
    cp "$windows/$folder/Ostrivane.dll" "$windows/$folder/OstrivaneStream.dll" "$work/"
    # shellcheck disable=SC2046 # pkg-config's words are the compiler's arguments
    "$triplet-gcc" "$examples/periods.c" -o "$work/periods-pc.exe" \
        $(PKG_CONFIG_PATH="$windows/$folder/pkgconfig" pkg-config --cflags --libs ostrivane)
    for program in periods periods_stream periods-pc; do
        (cd "$work" && WINEDEBUG=-all wine "./$program.exe" >"$program.txt" 2>/dev/null) ||
            fail "$folder/$program.exe (the zip's CMake package or .pc file) does not run under Wine"
        same_as_expected "$folder/$program.exe, built with the zip's CMake package or .pc file," "$work/$program.txt"
    done
done
if cmake -S "$examples" -B "$scratch/zip-cmake-mismatch" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/x86_64-w64-mingw32.cmake" \
    -DOstrivane_DIR="$windows/x86/cmake" >"$scratch/zip-cmake-mismatch.log" 2>&1; then
    fail "a 64-bit MinGW build accepted the zip's 32-bit CMake package"
fi
passed "the zip's CMake packages and .pc files, 32 and 64 bits, with a MinGW cross CMake build and pkg-config, under Wine"

# MSVC-ABI hosts: clang compiles for the MSVC targets, lld-link (MSVC's
# command line) links against the zip's .lib files, with /safeseh on 32-bit
# x86 as Visual Studio does by default (examples/installed/msvc/README.md).
msvc_host=$examples/msvc
for target in x86:i686 x64:x86_64; do
    folder=${target%%:*} triple=${target#*:}-pc-windows-msvc
    work=$scratch/msvc-$folder
    mkdir -p "$work"
    cp "$windows/$folder/Ostrivane.dll" "$windows/$folder/OstrivaneStream.dll" "$work/"
    machine=$([ "$folder" = x86 ] && echo i386 || echo i386:x86-64)
    llvm-dlltool -m "$machine" -d "$msvc_host/msvcrt.def" -l "$work/msvcrt.lib"
    safeseh=$([ "$folder" = x86 ] && echo /safeseh || true)
    compile() {
        clang --target="$triple" -O2 -ffp-contract=off -nostdinc -isystem "$(clang -print-resource-dir)/include" \
            -I"$msvc_host/include" -I"$windows/include" -c "$1" -o "$2"
    }
    compile "$msvc_host/startup.c" "$work/startup.obj"
    for host in "periods:$examples/periods.c:Ostrivane.lib" "periods_stream:$msvc_host/periods_stream.c:OstrivaneStream.lib"; do
        IFS=: read -r program source library <<<"$host"
        compile "$source" "$work/$program.obj"
        # shellcheck disable=SC2086 # no /safeseh on x64, where it does not apply
        lld-link $safeseh /nologo /nodefaultlib /subsystem:console /entry:mainCRTStartup \
            /out:"$work/$program.exe" "$work/$program.obj" "$work/startup.obj" \
            "$windows/$folder/$library" "$work/msvcrt.lib" >"$work/$program.log" 2>&1 ||
            { cat "$work/$program.log" >&2; fail "lld-link $safeseh does not link $program against $folder/$library"; }
        (cd "$work" && WINEDEBUG=-all wine "./$program.exe" >"$program.txt" 2>/dev/null) ||
            fail "$folder/$program.exe (MSVC ABI) does not run under Wine"
        same_as_expected "$folder/$program.exe (MSVC ABI, $library) under Wine" "$work/$program.txt"
    done
done
passed "MSVC-ABI programs (clang, lld-link /safeseh on x86) linked with the zip's .lib files, 32 and 64 bits, under Wine"

# --- the wheel in a fresh virtual environment --------------------------------
/usr/bin/python3 -m venv --system-site-packages "$scratch/venv"
PIP_NO_INDEX=1 PIP_DISABLE_PIP_VERSION_CHECK=1 "$scratch/venv/bin/python" -m pip install --quiet "$wheel"
mkdir -p "$scratch/elsewhere"
(
    cd "$scratch/elsewhere"
    env -u OSTRIVANE_LIBRARY -u OSTRIVANE_STREAM_LIBRARY -u OSTRIVANE_TOOL -u PYTHONPATH \
        "$scratch/venv/bin/python" "$examples/periods.py" >python.txt
    env -u OSTRIVANE_LIBRARY -u OSTRIVANE_STREAM_LIBRARY -u OSTRIVANE_TOOL -u PYTHONPATH \
        "$scratch/venv/bin/python" - "$version" "$scratch/venv" <<'PY'
import pathlib, sys
import ostrivane
assert ostrivane.__version__ == sys.argv[1], ostrivane.__version__
venv = pathlib.Path(sys.argv[2])
for library in (ostrivane.library_path(), ostrivane.stream_library_path()):
    assert venv in library.parents, f"library not from the venv: {library}"
PY
    # The wheel's copy of the tool, with the wheel's stream library.
    [ "$(env -u OSTRIVANE_TOOL -u PYTHONPATH "$scratch/venv/bin/python" -m ostrivane --version)" = "ostrivane $version" ]
    # The console script on the virtual environment's PATH runs the same.
    [ "$(env -u OSTRIVANE_TOOL -u PYTHONPATH PATH="$scratch/venv/bin:/usr/bin:/bin" ostrivane --version)" = "ostrivane $version" ]
    env -u OSTRIVANE_TOOL -u PYTHONPATH PATH="$scratch/venv/bin:/usr/bin:/bin" \
        ostrivane "$root/data/sunspots_yearly.csv" >"$scratch/console-script.csv" &&
        cmp -s "$scratch/console-script.csv" <("$prefix/bin/ostrivane" "$root/data/sunspots_yearly.csv")
) || fail "the wheel's package does not work in a fresh virtual environment"
same_as_expected "periods.py from the wheel" "$scratch/elsewhere/python.txt"
passed "the wheel installs offline into a fresh virtual environment and works from elsewhere, its ostrivane command on PATH too"

# --- the npm package in an empty folder ---------------------------------------
[ -f build/cli/ostrivane ] || cmake --build --preset release --target ostrivane_tool >/dev/null
npm_smoke "$npm_package" "$scratch/npm-app" >/dev/null || fail "the npm package does not work installed into an empty folder"
passed "the npm package installs offline into an empty folder and gives the tool's results"

# --- the R source package, installed with R alone --------------------------------
mkdir -p "$scratch/r-library"
R CMD INSTALL -l "$scratch/r-library" "$r_package" >"$scratch/r-install.log" 2>&1 ||
    fail "R CMD INSTALL of ostrivane_$version.tar.gz failed: $(tail -5 "$scratch/r-install.log")"
R_LIBS="$scratch/r-library" Rscript "$examples/periods.R" >"$scratch/r.txt" ||
    fail "periods.R did not run against the installed R package"
same_as_expected "periods.R from the R source package" "$scratch/r.txt"
passed "the R source package installs with R CMD INSTALL and gives the reference bits"

# --- the README shows the examples that ran ---------------------------------
for example in periods.c periods_stream.cpp periods.py periods.R Periods.cs; do
    /usr/bin/python3 - "$examples/$example" README.md <<'PY' || fail "README.md does not show examples/installed/$example as it is"
import sys
example, readme = (open(path, encoding="utf-8").read() for path in sys.argv[1:])
sys.exit(0 if example in readme else 1)
PY
done
passed "README.md shows the five examples as they are"

# --- dpkg -i, then dpkg -r leaves nothing ------------------------------------
if [ "$(id -u)" -ne 0 ] || dpkg-query -W -f '${db:Status-Status}' ostrivane 2>/dev/null | grep -qx installed; then
    message="dpkg -i / dpkg -r needs root and no ostrivane package installed already"
    [ "${CI:-}" = true ] && fail "$message"
    echo "test-release: SKIPPED: $message"
    echo "test-release: tests passed"
    exit 0
fi
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|; s|/$||' | grep -v '^$' >"$scratch/deb-paths.txt"
while read -r path; do [ -e "$path" ] || [ -L "$path" ] && echo "$path"; done <"$scratch/deb-paths.txt" \
    >"$scratch/there-before.txt" || true
installed=true
dpkg -i "$deb" >/dev/null
/usr/bin/ostrivane --version | grep -qx "ostrivane $version" || fail "the installed /usr/bin/ostrivane does not answer --version"
# The cache is read whole before it is searched: grep -q leaving a pipe at
# its first match would kill ldconfig with SIGPIPE, which pipefail reports
# as a failure now and then.
cache=$(ldconfig -p)
grep -q "libostrivane.so.$major " <<<"$cache" || fail "the ldconfig cache has no libostrivane.so.$major after dpkg -i"
cmake -S "$examples" -B "$scratch/examples-system" >"$scratch/examples-system.log" 2>&1 &&
    cmake --build "$scratch/examples-system" >>"$scratch/examples-system.log" 2>&1 ||
    { cat "$scratch/examples-system.log" >&2; fail "the examples do not build against the installed package"; }
"$scratch/examples-system/periods" >"$scratch/c-system.txt"
# shellcheck disable=SC2046
cc -o "$scratch/periods-system-pc" "$examples/periods.c" $(pkg-config --cflags --libs ostrivane)
"$scratch/periods-system-pc" >"$scratch/c-system-pc.txt"
dpkg -L ostrivane | sort >"$scratch/dpkg-list.txt"
dpkg -r ostrivane >/dev/null
installed=false
same_as_expected "periods.c against the installed package" "$scratch/c-system.txt"
same_as_expected "periods.c with pkg-config against the installed package" "$scratch/c-system-pc.txt"
grep -qx "/usr/lib/libostrivane.so.$version" "$scratch/dpkg-list.txt" || fail "dpkg -L does not list the library"
left=$(while read -r path; do
    if { [ -e "$path" ] || [ -L "$path" ]; } && ! grep -qxF "$path" "$scratch/there-before.txt"; then echo "$path"; fi
done <"$scratch/dpkg-list.txt")
[ -z "$left" ] || fail "dpkg -r left these behind: $left"
if dpkg-query -W -f '${db:Status-Status}' ostrivane 2>/dev/null | grep -qvx not-installed; then
    fail "dpkg still knows the package after dpkg -r: $(dpkg-query -W -f '${db:Status-Status}' ostrivane)"
fi
cache=$(ldconfig -p)
! grep -q "libostrivane" <<<"$cache" || fail "the ldconfig cache still names libostrivane after dpkg -r"
passed "dpkg -i installs a working package ($(wc -l <"$scratch/dpkg-list.txt") paths); dpkg -r leaves none of them"
echo "test-release: tests passed"
