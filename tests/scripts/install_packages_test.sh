#!/usr/bin/env bash
# What scripts/install_packages.sh installs, and how.
#   install_packages_test.sh SOURCE-FOLDER CASE
set -euo pipefail
source "$1/scripts/install_packages.sh"

fail() { echo "FAILED: $*" >&2; exit 1; }

# The window's packages, with all that they depend on, start nothing at boot:
# run.sh puts no server on a person's desktop.
build_packages_start_no_service() {
    local closure services service
    mapfile -t closure < <(apt-cache depends --recurse --installed --no-recommends --no-suggests --no-conflicts \
        --no-breaks --no-replaces --no-enhances "${build_packages[@]}" | grep -v '^[ <]' | sed 's/:.*//' | sort -u)
    ((${#closure[@]} > ${#build_packages[@]})) || fail "apt-cache found only ${#closure[@]} packages"
    services=$(boot_services "${closure[@]}")
    [ -z "$services" ] || fail "run.sh installs services that start at boot: $services"
    # The same look finds the servers of the tests, by their units and their System V scripts.
    services=$(boot_services "${test_packages[@]}")
    for service in influxdb.service mosquitto.service prometheus.service; do
        grep -qx "$service" <<<"$services" || fail "$service is not among the test packages' services: $services"
    done
}

# The policy-rc.d that holds services off while packages install: in place
# during the install, gone afterwards however it ended; a system's own is kept.
policy_holds_services_and_goes() {
    folder=$(mktemp -d)
    trap 'rm -rf "$folder"' EXIT
    policy_rc_d=$folder/policy-rc.d
    as_root() { "$@"; }
    # An install that asks the policy about a start, then ends with STATUS.
    asking() {
        local said=0
        "$policy_rc_d" influxdb start || said=$?
        echo "$said" >"$folder/said"
        return "$1"
    }
    interrupted() { asking 0; kill -TERM "$BASHPID"; }

    local row status
    while read -r -a row; do
        rm -f "$folder/said"
        status=0
        with_services_held "${row[@]:1}" || status=$?
        [ "$status" -eq "${row[0]}" ] || fail "${row[*]:1}: ended with $status, not ${row[0]}"
        [ "$(cat "$folder/said" 2>/dev/null)" = 101 ] || fail "${row[*]:1}: the policy did not refuse the start"
        [ ! -e "$policy_rc_d" ] || fail "${row[*]:1}: policy-rc.d is left behind"
    done <<'CASES'
0   asking 0
100 asking 100
143 interrupted
CASES

    local own=$'#!/bin/sh\nexit 0'
    echo "$own" >"$policy_rc_d"
    chmod 755 "$policy_rc_d"
    with_services_held asking 0
    [ "$(cat "$folder/said")" = 0 ] || fail "the system's own policy-rc.d was replaced"
    [ "$(cat "$policy_rc_d")" = "$own" ] || fail "the system's own policy-rc.d was not left as it was"
}

"$2"
