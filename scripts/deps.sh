#!/bin/sh
# Checks the Debian packages that building and testing Ulvas needs. As root
# it installs the missing ones; otherwise it names them and stops.
set -eu

PACKAGES="cmake ninja-build g++ zlib1g-dev libpcre2-dev libvorbis-dev googletest libgtest-dev libbenchmark-dev pkg-config graphviz"

if ! command -v dpkg-query >/dev/null 2>&1; then
  echo "deps: not a Debian system; make sure these (or their equivalents) are installed:" >&2
  echo "  $PACKAGES" >&2
  exit 0
fi

missing=""
for package in $PACKAGES; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $package"
  fi
done

[ -z "$missing" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  echo "deps: installing$missing"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  # shellcheck disable=SC2086
  apt-get install -y $missing
else
  echo "deps: missing Debian packages:$missing" >&2
  echo "deps: install them as root with: apt-get install -y$missing" >&2
  exit 1
fi
