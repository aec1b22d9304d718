#!/usr/bin/env bash
# Makes every release file of the checked-out commit into dist/, from a clean
# export of the commit (untracked and modified files of the checkout are
# named and left out; CC, CFLAGS, LDFLAGS and the like are named and ignored):
#   ostrivane-VERSION.tar.gz               the source of the commit (git archive)
#   ostrivane-VERSION-linux-x86_64.tar.gz  the install tree (bin, include, lib, share)
#   ostrivane_VERSION_amd64.deb            the same tree under /usr, for dpkg (CPack)
#   ostrivane-VERSION-windows.zip          x86/ and x64/ DLLs with MinGW and MSVC import
#                                          libraries (the latter SafeSEH-compatible), a
#                                          CMake package and .pc files; include/, README,
#                                          LICENSE, CHANGELOG
#   ostrivane-VERSION-py3-none-manylinux_2_N_x86_64.whl  the Python package with both
#                                          libraries and the tool, tagged for the glibc
#                                          they need
#   ostrivane-VERSION.tgz                  the npm package, with the WebAssembly modules
#   ostrivane_VERSION.tar.gz               the R source package, the library's sources inside
#   SHA256SUMS                             over the seven
# Two runs from the same commit write the same bytes, wherever the tree and
# the build folder are: every time is the commit's (SOURCE_DATE_EPOCH),
# archive entries are sorted and owned by root, and no path of the machine
# gets into a file (scripts/test-release.sh checks all three).
#
# usage: scripts/release.sh [--build DIR] [--dist DIR]
#   --build DIR  the build folders (default: build-release/, emptied first)
#   --dist DIR   where the files go (default: dist/, emptied first)
# Needs git, cmake, g++, g++-mingw-w64-i686, g++-mingw-w64-x86-64, llvm
# (llvm-dlltool), dpkg-dev, python3-build, python3-setuptools, python3-wheel,
# emscripten, node-acorn, npm and r-base-dev.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$root/build-release
dist=$root/dist
usage() {
    echo "usage: scripts/release.sh [--build DIR] [--dist DIR]" >&2
    exit 2
}
while [ $# -gt 0 ]; do
    case $1 in
        --build | --dist) [ $# -ge 2 ] && [ -n "$2" ] || usage ;;&
        --build) build=$(realpath -m -- "$2"); shift 2 ;;
        --dist) dist=$(realpath -m -- "$2"); shift 2 ;;
        *) usage ;;
    esac
done

SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
export SOURCE_DATE_EPOCH TZ=UTC LC_ALL=C
umask 022
# The compilers and flags are the project's: variables that would change
# them, or the build's bytes, are dropped here, and named, so that a release
# is the same wherever it is made.
ignored=()
for variable in CC CXX CPP CFLAGS CXXFLAGS CPPFLAGS LDFLAGS RCFLAGS EMCC_CFLAGS \
    CMAKE_TOOLCHAIN_FILE CMAKE_C_COMPILER_LAUNCHER CMAKE_CXX_COMPILER_LAUNCHER CMAKE_BUILD_TYPE; do
    if [ -n "${!variable+set}" ]; then
        ignored+=("$variable=${!variable}")
        unset "$variable"
    fi
done
if [ "${#ignored[@]}" -gt 0 ]; then
    echo "release: ignoring from the environment (a release uses the project's compilers and flags): ${ignored[*]}" >&2
fi
commit=$(git rev-parse HEAD)
jobs=4
# The two folders are emptied first, but only when they are folders that are
# empty or an earlier run's (the build folder has its mark, the output folder
# holds only release files: regular files with their names), so a mistyped
# --build or --dist, a file or a folder holding a checkout named ostrivane,
# deletes nothing else.
refuse() {
    echo "release: $1 is not empty and not an earlier release's; name another folder" >&2
    exit 2
}
for folder in "$build" "$dist"; do
    if [ -e "$folder" ] && [ ! -d "$folder" ]; then
        echo "release: $folder is not a folder; name another" >&2
        exit 2
    fi
done
if [ -d "$build" ] && [ -n "$(ls -A "$build")" ] && [ ! -e "$build/.made-by-release-sh" ]; then
    refuse "$build"
fi
if [ -d "$dist" ]; then
    while IFS= read -r -d '' entry; do
        case ${entry##*/} in
            ostrivane-*.tar.gz | ostrivane_*.tar.gz | ostrivane_*.deb | ostrivane-*.zip | ostrivane-*.whl | ostrivane-*.tgz | SHA256SUMS)
                [ -f "$entry" ] && [ ! -L "$entry" ] || refuse "$dist" ;;
            *) refuse "$dist" ;;
        esac
    done < <(find "$dist" -mindepth 1 -maxdepth 1 -print0)
fi
rm -rf "$build" "$dist"
mkdir -p "$build/logs" "$dist"
touch "$build/.made-by-release-sh"

# Everything is built from a clean export of the commit, never from the
# checkout: an untracked, ignored or modified file there cannot reach a
# package, and every file has the mode git records (0644, or 0755 for
# programs) whatever the umask the checkout was made under. Such files are
# named, and left out.
changed=$(git status --porcelain --untracked-files=all)
if [ -n "$changed" ]; then
    echo "release: building commit ${commit:0:12} as committed; these files of the checkout differ from it and are left out:" >&2
    sed 's/^/release:   /' <<<"$changed" >&2
fi
source=$build/source
mkdir -p "$source"
git -c tar.umask=0022 archive --format=tar "$commit" | tar -x -C "$source" --no-same-owner
checkout=$PWD
cd "$source"
root=$source

# quietly LOG COMMAND...: runs COMMAND with its output in build/logs/LOG,
# shown only when it fails.
quietly() {
    local log=$build/logs/$1
    shift
    "$@" >"$log" 2>&1 || { cat "$log" >&2; echo "release: FAILED: $*" >&2; exit 1; }
}

# Linux: the libraries, the tool and its manual page, installed under /usr
# with the libraries in /usr/lib (a tarball's lib/). The tool is linked with
# its installed run path at once: rewriting the build tree's on install would
# leave the build folder's length in the file's layout.
echo "release: Linux build"
quietly linux-configure cmake -S . -B "$build/linux" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DOSTRIVANE_REPRODUCIBLE=ON -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_LIBDIR=lib \
    -DCMAKE_BUILD_WITH_INSTALL_RPATH=ON
quietly linux-build cmake --build "$build/linux" -j "$jobs" \
    --target ostrivane ostrivane_stream ostrivane_tool ostrivane_man_page
# The names CPack gives the packages, which follow project() and the platform.
name=$(sed -n 's/^set(CPACK_PACKAGE_FILE_NAME "\(.*\)")$/\1/p' "$build/linux/CPackConfig.cmake")
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/linux/CPackConfig.cmake")

echo "release: $name.tar.gz"
quietly linux-install cmake --install "$build/linux" --prefix "$build/stage/$name" --strip
quietly linux-normalise cmake -DCPACK_TEMPORARY_INSTALL_DIRECTORY="$build/stage/$name" -P cmake/NormaliseStagedFiles.cmake
tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$SOURCE_DATE_EPOCH" --format=gnu \
    -C "$build/stage" -cf - "$name" | gzip -9n >"$dist/$name.tar.gz"

echo "release: the Debian package"
quietly cpack cpack --config "$build/linux/CPackConfig.cmake" -G DEB -B "$build/cpack"
cp "$build/cpack/ostrivane_${version}_"*.deb "$dist/"
# CPack counts each library three times (its links followed): the control
# file gets the size dpkg-gencontrol would have written.
/usr/bin/python3 scripts/lib/deb_installed_size.py "$dist/ostrivane_${version}_"*.deb

# Windows: only the DLLs, for each processor, with their MinGW import
# libraries (from the linker) and MSVC ones (from the .def files).
windows=ostrivane-$version-windows
for target in x86:i686 x64:x86_64; do
    folder=${target%%:*} triplet=${target#*:}-w64-mingw32
    echo "release: Windows $folder build"
    quietly "windows-$folder-configure" cmake -S . -B "$build/windows-$folder" \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/$triplet.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DOSTRIVANE_REPRODUCIBLE=ON
    quietly "windows-$folder-build" cmake --build "$build/windows-$folder" -j "$jobs" \
        --target ostrivane ostrivane_stream
    quietly "windows-$folder-install" cmake --install "$build/windows-$folder" \
        --prefix "$build/windows-$folder/stage" --strip
    mkdir -p "$build/stage/$windows/$folder"
    cp "$build/windows-$folder/stage/bin/"*.dll "$build/windows-$folder/stage/lib/"*.dll.a \
        "$build/stage/$windows/$folder/"
    # The CMake package (cmake/) and the .pc files (pkgconfig/) written for
    # the zip's layout (cmake/Install.cmake).
    cp -r "$build/windows-$folder/zip-package/." "$build/stage/$windows/$folder/"
    # The MSVC import libraries come from llvm-dlltool, in the short import
    # format that MSVC's own tools write: its members carry the marker that
    # they hold no exception handlers, so a 32-bit host links them under
    # /safeseh, Visual Studio's default for x86. binutils' dlltool writes
    # members without that marker, which such a link refuses.
    machine=$([ "$folder" = x86 ] && echo i386 || echo i386:x86-64)
    for library in Ostrivane:exports OstrivaneStream:stream_exports; do
        llvm-dlltool -m "$machine" -d "$root/src/platform/${library#*:}.def" \
            -D "${library%%:*}.dll" -l "$build/stage/$windows/$folder/${library%%:*}.lib"
    done
done
cp -r "$build/windows-x64/stage/include" "$build/stage/$windows/include"
cp README.md LICENSE CHANGELOG.md "$build/stage/$windows/"
echo "release: $windows.zip"
/usr/bin/python3 scripts/lib/deterministic_zip.py "$dist/$windows.zip" "$build/stage/$windows"

# The wheel, from a copy of the package beside the files its build reads
# (the version in CMakeLists.txt, the sample data, the licence), with the
# stripped libraries and tool of the tarball.
echo "release: the Python wheel"
mkdir -p "$build/wheel-source"
cp -r python data CMakeLists.txt "$build/wheel-source/"
cp LICENSE "$build/wheel-source/python/"
rm -rf "$build/wheel-source/python/build" "$build/wheel-source/python/"*.egg-info
OSTRIVANE_LIBRARY="$build/stage/$name/lib/libostrivane.so.$version" \
OSTRIVANE_STREAM_LIBRARY="$build/stage/$name/lib/libostrivane_stream.so.$version" \
OSTRIVANE_TOOL="$build/stage/$name/bin/ostrivane" PYTHONDONTWRITEBYTECODE=1 \
    quietly wheel /usr/bin/python3 -m build --wheel --no-isolation --outdir "$build/wheel" "$build/wheel-source/python"
for built_wheel in "$build/wheel"/*.whl; do
    /usr/bin/python3 scripts/lib/normalise_wheel.py "$built_wheel"
    mv "$built_wheel" "$dist/"
done

# The npm package, from a copy of js/ holding only what the package ships,
# with modules built for it (npm pack gives every entry the same fixed time).
echo "release: the npm package"
mkdir -p "$build/npm-source"
# What ships is package.json's "files" (the modules in dist/ are built
# below), so the list is kept in one place.
cp js/package.json "$build/npm-source/"
node -e 'for (const f of require(process.argv[1]).files) if (!f.startsWith("dist/")) console.log(f)' \
    "$PWD/js/package.json" | while read -r shipped; do
    cp -r "js/${shipped%/}" "$build/npm-source/"
done
quietly wasm scripts/build-wasm.sh "$build/npm-source/dist"
(cd "$build/npm-source" && quietly npm-pack npm pack --pack-destination "$dist")

# The source of the commit, as git records it: one folder ostrivane-VERSION.
echo "release: ostrivane-$version.tar.gz (the source)"
git -C "$checkout" -c tar.umask=0022 archive --format=tar --prefix="ostrivane-$version/" "$commit" |
    gzip -9n >"$dist/ostrivane-$version.tar.gz"

# The R source package, made from the same export: the library's sources
# copied into it by the package's own step.
echo "release: ostrivane_$version.tar.gz (the R package)"
quietly r-source r/tools/release-tarball.sh "$dist"

(cd "$dist" && sha256sum -- *.tar.gz *.deb *.zip *.whl *.tgz >SHA256SUMS)
echo "release: in $dist:"
(cd "$dist" && ls -l --time-style=+ -- *.tar.gz *.deb *.zip *.whl *.tgz SHA256SUMS | awk '{print "  " $NF " (" $5 " bytes)"}')
