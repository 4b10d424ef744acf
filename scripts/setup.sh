#!/usr/bin/env bash
# Installs the Debian packages the project needs, when they are missing.
# Runs apt-get update at most once, and only when something has to be installed.
# With the argument "gui" it also installs what the desktop back end of the
# launcher and its test under a virtual X server need; with "sweep", what the
# hostile-file sweep runs on; with "format", the formatter of the C++ files.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  liblua5.1-0-dev libtinyxml-dev libcurl4-openssl-dev libssl-dev
  ccache lld libstb-dev libbullet-dev stress-ng
  glslang-dev glslang-tools libspirv-cross-c-shared-dev spirv-cross libosmesa6-dev
  libegl-dev libopengl-dev libgl1-mesa-dri libegl-mesa0
  # The audio stand-ins' recordings: OpenAL Soft mixes them on its loopback
  # device (no sound card), libsndfile decodes sound files and writes the mix
  # and compressed music, FFTW transforms the mix for its picture and tests.
  libopenal-dev libsndfile1-dev libfftw3-dev
)
if [ "${1:-}" = "gui" ]; then
  packages+=(libgtk-3-dev libwebkit2gtk-4.1-dev xdg-utils xvfb xauth xdotool)
elif [ "${1:-}" = "sweep" ]; then
  packages+=(strace python3)
elif [ "${1:-}" = "format" ]; then
  packages+=(clang-format-14)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "setup: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
