#!/bin/sh
# Cross-builds ulvas.exe for 64-bit Windows with mingw-w64 and runs the whole
# test suite and the sample mod under wine. As root it installs the Debian
# packages it needs. The build directory is ULVAS_WINDOWS_BUILD_DIR (default
# ./build-windows); PCRE2, libogg, libvorbis and GoogleTest, built there once
# for mingw, are kept for later runs.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ULVAS_WINDOWS_BUILD_DIR:-$root/build-windows}
mkdir -p "$build"
build=$(cd "$build" && pwd)
deps=$build/deps
jobs=$(nproc)

# ---- Debian packages ---------------------------------------------------------
PACKAGES="cmake ninja-build pkg-config dpkg-dev g++-mingw-w64-x86-64-posix \
libz-mingw-w64-dev googletest wine wine64"
missing=""
for package in $PACKAGES; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $package"
  fi
done
if [ -n "$missing" ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "windows: missing Debian packages:$missing (install them as root)" >&2
    exit 1
  fi
  echo "windows: installing$missing"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  # shellcheck disable=SC2086
  apt-get install -y $missing
fi

# ---- Libraries from Debian's source packages, built statically ---------------
# The sources come through an apt configuration of its own under the build
# directory: one deb-src entry for the Debian archive and suite this machine
# already uses, its own lists and cache. The machine's apt sources are left
# as they are. `debian_source NAME` unpacks source package NAME under
# $build/NAME-source and sets $source to its folder.
apt_ready=""
debian_source() {
  if [ -z "$apt_ready" ]; then
    apt_source_setup
    apt_ready=1
  fi
  rm -rf "$build/$1-source"
  mkdir -p "$build/$1-source"
  (cd "$build/$1-source" && apt_get source "$1")
  source=$(find "$build/$1-source" -mindepth 1 -maxdepth 1 -type d -name "$1-*" | head -1)
}
apt_source_setup() {
  suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
  archive=$(apt-get indextargets --format '$(RELEASE) $(REPO_URI)' 2>/dev/null |
    awk -v suite="$suite" '$1 == suite { print $2; exit }')
  if [ -z "$archive" ]; then
    echo "windows: no Debian archive for $suite among the apt sources (run apt-get update)" >&2
    exit 1
  fi
  apt_dir=$build/apt
  rm -rf "$apt_dir"
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/sources.list.d"
  keyring=/usr/share/keyrings/debian-archive-keyring.gpg
  signed=""
  [ -f "$keyring" ] && signed="[signed-by=$keyring] "
  echo "deb-src $signed$archive $suite main" > "$apt_dir/sources.list"
  apt_get update
}
# apt-get with that configuration.
apt_get() {
  apt-get -q -o "Dir::Etc::sourcelist=$apt_dir/sources.list" \
    -o "Dir::Etc::sourceparts=$apt_dir/sources.list.d" \
    -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache" \
    -o "Dir::Cache::archives=$apt_dir/cache/archives" -o "APT::Sandbox::User=root" "$@"
}

# PCRE2.
if [ ! -f "$deps/.pcre2-done" ]; then
  debian_source pcre2
  cmake -S "$source" -B "$build/pcre2-build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$deps" -DBUILD_SHARED_LIBS=OFF -DBUILD_STATIC_LIBS=ON \
    -DPCRE2_BUILD_PCRE2_8=ON -DPCRE2_BUILD_PCRE2GREP=OFF -DPCRE2_BUILD_TESTS=OFF \
    -DPCRE2_SUPPORT_JIT=OFF >/dev/null
  cmake --build "$build/pcre2-build" -j"$jobs" >/dev/null
  cmake --install "$build/pcre2-build" >/dev/null
  # The static library's users must say so to its header.
  sed -i 's/^Cflags: .*/& -DPCRE2_STATIC/' "$deps/lib/pkgconfig/libpcre2-8.pc"
  touch "$deps/.pcre2-done"
fi

# libogg and libvorbis (Ogg Vorbis decoding; libvorbisenc for the tests).
for library in libogg libvorbis; do
  if [ ! -f "$deps/.$library-done" ]; then
    debian_source "$library"
    # libvorbis finds the libogg built here, not the machine's.
    ULVAS_WINDOWS_DEPS="$deps" PKG_CONFIG_LIBDIR="$deps/lib/pkgconfig" PKG_CONFIG_PATH="" \
      cmake -S "$source" -B "$build/$library-build" -G Ninja \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_INSTALL_PREFIX="$deps" -DBUILD_SHARED_LIBS=OFF \
      -DBUILD_TESTING=OFF -DINSTALL_DOCS=OFF >/dev/null
    cmake --build "$build/$library-build" -j"$jobs" >/dev/null
    cmake --install "$build/$library-build" >/dev/null
    touch "$deps/.$library-done"
  fi
done

# ---- GoogleTest (with gmock) from Debian's sources ---------------------------
if [ ! -f "$deps/.gtest-done" ]; then
  cmake -S /usr/src/googletest -B "$build/gtest-build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$deps" -DBUILD_GMOCK=ON -DBUILD_SHARED_LIBS=OFF >/dev/null
  cmake --build "$build/gtest-build" -j"$jobs" >/dev/null
  cmake --install "$build/gtest-build" >/dev/null
  touch "$deps/.gtest-done"
fi

# ---- wine ----------------------------------------------------------------------
# A wine prefix of its own, kept in the build directory; one wine server
# serves every test run, so that each program starts quickly.
export WINEPREFIX="$build/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/.ready" ]; then
  wineboot --init >/dev/null 2>&1
  wineserver -w
  touch "$WINEPREFIX/.ready"
fi
# (A server already running for this prefix serves as well.)
wineserver -p 2>/dev/null || true
trap 'wineserver -k 2>/dev/null || true' EXIT

# ---- Ulvas -------------------------------------------------------------------
export ULVAS_WINDOWS_DEPS="$deps" PKG_CONFIG_LIBDIR="$deps/lib/pkgconfig" PKG_CONFIG_PATH=""
cmake -S "$root" -B "$build/ulvas" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$(command -v wine)" \
  -DZLIB_LIBRARY=/usr/x86_64-w64-mingw32/lib/libz.a -DZLIB_INCLUDE_DIR=/usr/x86_64-w64-mingw32/include \
  -DULVAS_TESTS=ON -DULVAS_BENCHMARKS=OFF \
  -DULVAS_TEST_BINARY="$(winepath -w "$build/ulvas/ulvas.exe" 2>/dev/null)" >/dev/null
cmake --build "$build/ulvas" -j"$jobs"
exe=$build/ulvas/ulvas.exe

# Only DLLs that come with Windows itself.
dlls=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p')
echo "windows: ulvas.exe imports:" $dlls
for dll in $dlls; do
  case $(echo "$dll" | tr 'A-Z' 'a-z') in
    kernel32.dll | msvcrt.dll | advapi32.dll | user32.dll | shell32.dll | ws2_32.dll | \
      ucrtbase.dll | api-ms-win-*.dll | bcrypt.dll | ntdll.dll) ;;
    *)
      echo "windows: ulvas.exe needs $dll, which Windows does not have" >&2
      exit 1
      ;;
  esac
done

# ---- Tests under wine ----------------------------------------------------------
status=0
(cd "$build/ulvas" && ctest -j"$jobs" --output-on-failure --timeout 300) > "$build/ctest.log" 2>&1 ||
  status=$?
# On a loaded machine wine now and then fails to start a test program at
# all (no output, a hundredth of a second). The failed tests run once more,
# one at a time; each that then passes is named, so a flaky start shows in
# the log without failing the run, and a real failure fails twice.
if [ "$status" -ne 0 ]; then
  failed=$(sed -n 's/^[[:space:]]*[0-9]* - \([^ ]*\) (Failed)$/\1/p' "$build/ctest.log")
  if (cd "$build/ulvas" && ctest --rerun-failed --output-on-failure --timeout 300) \
      > "$build/ctest-rerun.log" 2>&1; then
    for name in $failed; do
      echo "windows: $name failed once under wine and passed when run again"
    done
    status=0
  else
    cat "$build/ctest-rerun.log"
  fi
fi
grep -v -e '^ *[0-9]*/[0-9]* Test *#[0-9]*: .* Passed ' -e '^ *Start *[0-9]*: ' "$build/ctest.log" |
  sed '/^$/N;/^\n$/D'
# Each skipped test with the reason it gives.
tr -d '\r' < "$build/ulvas/Testing/Temporary/LastTest.log" |
  awk '/: Skipped$/ { getline reason; skipped = 1; next }
       skipped && /^\[  SKIPPED \] / { print "windows: skipped " $4 ": " reason; skipped = 0 }'

# ---- The program and the sample mod under wine ----------------------------------
cat > "$build/ulvas-wine" <<EOF
#!/bin/sh
exec wine "$exe" "\$@"
EOF
cat > "$build/make_sample_game-wine" <<EOF
#!/bin/sh
exec wine "$build/ulvas/make_sample_game.exe" "\$@"
EOF
chmod +x "$build/ulvas-wine" "$build/make_sample_game-wine"
version=$(wine "$exe" --version | tr -d '\r')
printf 'windows: wine ulvas.exe --version: %s\n' "$version"
case $version in
  *"Ulvas version "*) ;;
  *) echo "windows: no version line" >&2; status=1 ;;
esac

sample_log=$build/sample.log
rm -rf "$build/sample-wine"
if "$root/sample/run_sample_mod.sh" "$build/ulvas-wine" "$build/make_sample_game-wine" \
  "$build/sample-wine" > "$sample_log" 2>&1; then
  echo "windows: the sample mod installs under wine ($(grep -c '' "$sample_log") lines: $sample_log)"
else
  echo "windows: the sample mod failed under wine:" >&2
  cat "$sample_log" >&2
  status=1
fi

# The binary results of the sample mod (the game's files it writes, the
# string tables, the backups and UNINSTALL records) must be the same bytes
# as on Linux, when a Linux build is at hand (ULVAS_BUILD_DIR, default
# ./build).
linux=${ULVAS_BUILD_DIR:-$root/build}
if [ -x "$linux/ulvas" ] && [ -x "$linux/make_sample_game" ] && [ -d "$build/sample-wine" ]; then
  rm -rf "$build/sample-linux"
  "$root/sample/run_sample_mod.sh" "$linux/ulvas" "$linux/make_sample_game" \
    "$build/sample-linux" > "$build/sample-linux.log" 2>&1
  different=0
  # The facts beside each UNINSTALL record name the game (a random id) and
  # the time of installation, and end with their checksum: the rest of them
  # is compared.
  for path in override DIALOG.TLK DIALOGF.TLK ulvsample/backup; do
    diff -r -x '*.EXISTED' "$build/sample-linux/$path" "$build/sample-wine/$path" >&2 ||
      different=1
  done
  tab=$(printf '\t')
  for facts in $(cd "$build/sample-linux" && find ulvsample/backup -name '*.EXISTED'); do
    for side in linux wine; do
      grep -v -e "^game$tab" -e "^end$tab" "$build/sample-$side/$facts" > "$build/facts-$side" || true
    done
    diff "$build/facts-linux" "$build/facts-wine" >&2 || different=1
  done
  if [ "$different" = 0 ]; then
    echo "windows: the sample mod's binary results are the same bytes as on Linux"
  else
    echo "windows: the sample mod's binary results differ from Linux" >&2
    status=1
  fi
else
  echo "windows: no Linux build in $linux: the sample mod's results are not compared with it"
fi
exit $status
