#!/usr/bin/env bash
# Builds the programs and starts the window on the bundled sample log, judged
# against the example limits.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$root/scripts/setup.sh"
exec "$root/build/bin/veltra-decoder" --limits "$root/samples/limits.ini" "$root/samples/veltra2-sample.kss"
