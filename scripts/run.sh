#!/usr/bin/env bash
# Builds the programs and starts the window on the bundled sample log.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/scripts/setup.sh"
exec "$root/build/bin/veltra-decoder" "$root/samples/veltra2-sample.kss"
