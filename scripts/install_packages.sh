#!/usr/bin/env bash
# Installs the Debian 12 packages that building, testing and benchmarking need,
# only those missing. Sourced by setup.sh and bench/run.
set -euo pipefail

packages=(g++ cmake ninja-build pkg-config qt6-base-dev qt6-svg-dev libqcustomplot-dev libgtest-dev
          libbenchmark-dev time clang-14 libclang-rt-14-dev fonts-dejavu-core fonts-dejavu-extra
          direwolf influxdb libcurl4-openssl-dev libsqlite3-dev libdeflate-dev curl
          libmosquitto-dev mosquitto ca-certificates prometheus scdoc libcli11-dev)

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if ((${#missing[@]})); then
    sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
