#!/usr/bin/env bash
# Makes the README's pictures (docs/pictures/) from the real programs on the
# sample log judged against the example limits: the window, the chart window,
# and the chart of veltra-export --chart. They come out the same each time: Qt's
# offscreen platform on one screen of a fixed size and density, the DejaVu fonts
# alone, the C locale, UTC, and settings and remembered places of a folder of
# their own.
#
#   scripts/screenshots.sh            installs what is missing, builds, makes the pictures
#   scripts/screenshots.sh BUILD-DIR  takes the programs of that build as they are
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
if (($# > 1)); then
    echo "usage: scripts/screenshots.sh [BUILD-DIR]" >&2
    exit 2
fi
source "$root/scripts/install_packages.sh"
install_packages "${picture_packages[@]}"
if (($#)); then
    bin=$(cd "$1" && pwd)/bin
else
    source "$root/scripts/setup.sh"
    bin="$root/build/bin"
fi
for program in veltra-window-pictures veltra-export; do
    [ -x "$bin/$program" ] || { echo "screenshots.sh: no $bin/$program; build it first" >&2; exit 1; }
done

pictures="$root/docs/pictures"
mkdir -p "$pictures"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cat >"$scratch/fonts.conf" <<END
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <dir>/usr/share/fonts/truetype/dejavu</dir>
  <cachedir>$scratch/fontcache</cachedir>
  <include ignore_missing="yes">/etc/fonts/conf.d</include>
</fontconfig>
END
# One screen of a fixed size and density, larger than the window, so that it opens at its own size.
cat >"$scratch/screen.json" <<END
{"synchronousWindowSystemEvents": true, "windowFrameMargins": false,
 "screens": [{"name": "pictures", "x": 0, "y": 0, "width": 1600, "height": 1200,
              "logicalDpi": 96, "logicalBpi": 96, "dpr": 1}]}
END
mkdir -p "$scratch/home"
export FONTCONFIG_FILE="$scratch/fonts.conf" QT_QPA_PLATFORM="offscreen:configfile=$scratch/screen.json"
export QT_SCALE_FACTOR=1 LC_ALL=C.UTF-8 TZ=UTC
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data"
export XDG_STATE_HOME="$scratch/state" XDG_RUNTIME_DIR="$scratch/run"
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset QT_STYLE_OVERRIDE QT_FONT_DPI

# The sample under its own name in the scratch folder: no checkout's path in a picture.
cp "$root/samples/veltra2-sample.kss" "$root/samples/limits.ini" "$scratch/"
cd "$scratch"
"$bin/veltra-window-pictures" limits.ini veltra2-sample.kss "$scratch"
"$bin/veltra-export" --quiet --limits limits.ini --chart "Battery Temp,Bus VBatt Voltage,+Z Temp 0" \
    --chart-x time --chart-size 900x450 --chart-out "$scratch/export-chart.png" veltra2-sample.kss

# 64 colours keep the pictures small; the same input gives the same output.
for picture in window chart-window export-chart; do
    pngquant --force --strip --speed 1 --output "$pictures/$picture.png" 64 "$scratch/$picture.png"
done
ls -l "$pictures"
