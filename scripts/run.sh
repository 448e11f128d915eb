#!/usr/bin/env bash
# Builds the programs and decodes the bundled sample log.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/scripts/setup.sh"
cd "$root"
"$root/build/bin/veltra-export" --csv "$root/build/all_veltra.csv" "$root/samples/veltra2-sample.kss"
echo "The CSV of the sample log is in $root/build/all_veltra.csv"
