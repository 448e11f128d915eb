#!/usr/bin/env bash
# The Debian 12 packages that the scripts install, and install_packages, which
# installs those missing. Sourced by setup.sh, test.sh, bench/run and fuzz/run.
set -euo pipefail

# What the programs need to build and run: setup.sh builds the tests and the
# benchmarks too, and scdoc makes the manual pages.
build_packages=(g++ cmake ninja-build pkg-config qt6-base-dev qt6-svg-dev libqcustomplot-dev libgtest-dev
                libbenchmark-dev clang-14 fonts-dejavu-core fonts-dejavu-extra libcurl4-openssl-dev
                libsqlite3-dev libdeflate-dev libmosquitto-dev ca-certificates scdoc libcli11-dev)
# What only the tests, the sanitized builds, the fuzz targets and the benchmarks
# use, among them servers that the tests start for themselves on 127.0.0.1.
# Debian would start each server at once and at every boot, influxd open to the
# network without a password: install_packages starts none and leaves none enabled.
test_packages=(direwolf influxdb mosquitto prometheus time curl libclang-rt-14-dev)
# What scripts/screenshots.sh adds to make the README's pictures small.
picture_packages=(pngquant)

policy_rc_d=/usr/sbin/policy-rc.d
apt_updated=false

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

installed_packages() {
    dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' | awk '$1 == "ii" { print $2 }' | sort -u
}

# The services that these installed packages start at boot: the units that a
# target wants, and the System V scripts of the multi-user runlevels.
boot_services() { # PACKAGE...
    (($#)) || return 0
    local file
    { dpkg-query -L "$@" 2>/dev/null | grep -E '/lib/systemd/system/[^/]+\.(service|socket|timer)$|^/etc/init\.d/' ||
        true; } | while read -r file; do
        case $file in
            */lib/systemd/system/*.service | */lib/systemd/system/*.socket | */lib/systemd/system/*.timer)
                if [ -f "$file" ] && [ ! -L "$file" ] && grep -qE '^(WantedBy|RequiredBy)=' "$file"; then
                    echo "${file##*/}"
                fi ;;
            /etc/init.d/*)
                if [ -f "$file" ] && grep -qE '^# Default-Start:.*[2-5]' "$file"; then
                    echo "${file##*/}.service"
                fi ;;
        esac
    done | sort -u
}

# Runs a command while the packages' scripts may start no service: with a
# policy-rc.d that refuses, unless the system has one of its own. Ours goes
# afterwards, whatever the command's end. (Called where a failure is caught,
# as here, bash ignores set -e inside: each step checks its own.)
with_services_held() { # COMMAND...
    (
        if [ ! -e "$policy_rc_d" ]; then
            trap 'as_root rm -f "$policy_rc_d"' EXIT
            trap 'exit 130' INT
            trap 'exit 143' TERM
            printf '#!/bin/sh\n# No service starts while scripts/install_packages.sh installs.\nexit 101\n' |
                as_root tee "$policy_rc_d" >/dev/null || exit
            as_root chmod 755 "$policy_rc_d" || exit
        fi
        "$@"
    )
}

# Disables the boot services of these packages, and stops them where systemd
# runs (a policy-rc.d of the system's own may have let them start).
disable_services() { # PACKAGE...
    local services service
    mapfile -t services < <(boot_services "$@")
    ((${#services[@]})) || return 0
    echo "Left disabled: ${services[*]}"
    if command -v systemctl >/dev/null; then
        local now=()
        [ ! -d /run/systemd/system ] || now=(--now)
        as_root systemctl disable --quiet "${now[@]}" "${services[@]}"
    else # no systemd: only the System V scripts start anything
        for service in "${services[@]}"; do
            if [ -e "/etc/init.d/${service%.service}" ]; then
                as_root update-rc.d "${service%.service}" disable
            fi
        done
    fi
}

install_packages() { # PACKAGE...
    local missing=() added package before status=0
    for package; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
    done
    ((${#missing[@]})) || return 0
    echo "Installing: ${missing[*]}"
    if ! $apt_updated; then
        as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq
        apt_updated=true
    fi
    before=$(installed_packages)
    with_services_held as_root env DEBIAN_FRONTEND=noninteractive \
        apt-get install -y -qq --no-install-recommends "${missing[@]}" || status=$?
    # Even after a failed install: what was configured may have been enabled.
    mapfile -t added < <(comm -13 <(echo "$before") <(installed_packages))
    disable_services "${added[@]}"
    return "$status"
}
