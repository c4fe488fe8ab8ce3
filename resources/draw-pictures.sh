#!/usr/bin/env bash
# Draws Kelmora's pictures next to this script from one design, the icon in kelmora.svg:
# kelmora.svg itself, the scalable icon; icons/kelmora-N.png, the desktop's icons at N x N;
# ic.ico, the compiled-in icon, one 64 x 64 image of 32 bits per pixel; kelmora.ico, the icon of
# the Windows programs and installer, at 16, 24, 32, 48, 64 and 256; and wx.jpg, the sponsor
# picture, with the icon in its middle.
# Needs ImageMagick 6 (convert), librsvg2-bin (rsvg-convert), python3-fonttools, fonts-dejavu-core
# and fonts-noto-cjk; the outputs are committed, so the build never runs this. Same input, same
# bytes: the module grid comes from a fixed seed, and the PNGs carry no time.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

need() { # need COMMAND PACKAGE
    command -v "$1" >/dev/null || {
        echo "draw-pictures: $1 is missing (apt-get install $2)" >&2
        exit 1
    }
}
need convert imagemagick
need rsvg-convert librsvg2-bin
# Debian's own Python, which python3-fonttools installs into.
python=/usr/bin/python3
"$python" -c 'import fontTools' 2>/dev/null || {
    echo "draw-pictures: fontTools is missing (apt-get install python3-fonttools)" >&2
    exit 1
}
cjk_font="Noto-Sans-CJK-SC-Bold"
# Not grep -q: convert would get SIGPIPE, and pipefail would take that for a missing font.
convert -list font | grep "Font: ${cjk_font}\$" >/dev/null || {
    echo "draw-pictures: font ${cjk_font} is missing (apt-get install fonts-noto-cjk)" >&2
    exit 1
}
latin_font=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
[ -f "$latin_font" ] || {
    echo "draw-pictures: $latin_font is missing (apt-get install fonts-dejavu-core)" >&2
    exit 1
}

teal='#20c4b0'
blue='#1f5ad6'
ink='#17324d'

# --- the icon ------------------------------------------------------------------------------
# A rounded tile in a teal-to-blue gradient, a white speech bubble with its tail at the lower
# left and a soft shadow under it, and a "K" of DejaVu Sans Bold in a darker gradient, on a
# 256 x 256 canvas. The letter is a path, so that the icon needs no font where it is shown.
letter=$("$python" - "$latin_font" <<'PYTHON'
import sys
from fontTools.pens.svgPathPen import SVGPathPen
from fontTools.pens.transformPen import TransformPen
from fontTools.ttLib import TTFont

font = TTFont(sys.argv[1])
glyphs = font.getGlyphSet()
scale = 118 / font["head"].unitsPerEm  # 118 px to the em; the baseline at y 150, origin x 80
pen = SVGPathPen(glyphs, ntos=lambda value: f"{value:.2f}".rstrip("0").rstrip("."))
glyphs["K"].draw(TransformPen(pen, (scale, 0, 0, -scale, 80, 150)))
print(pen.getCommands())
PYTHON
)

cat >"$here/kelmora.svg" <<SVG
<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink"
     width="256" height="256" viewBox="0 0 256 256">
  <title>Kelmora</title>
  <defs>
    <linearGradient id="tile-colour" x1="0" y1="0" x2="1" y2="1">
      <stop offset="0" stop-color="${teal}"/>
      <stop offset="1" stop-color="${blue}"/>
    </linearGradient>
    <linearGradient id="letter-colour" gradientUnits="userSpaceOnUse" x1="0" y1="0" x2="256" y2="256">
      <stop offset="0" stop-color="#14a99a"/>
      <stop offset="1" stop-color="#1c4fc0"/>
    </linearGradient>
    <clipPath id="tile">
      <rect x="6" y="6" width="244" height="244" rx="58"/>
    </clipPath>
    <filter id="shadow" filterUnits="userSpaceOnUse" x="0" y="0" width="256" height="256">
      <feGaussianBlur in="SourceAlpha" stdDeviation="6"/>
      <feOffset dy="6" result="blur"/>
      <feFlood flood-color="#0b2a5a" flood-opacity="0.45"/>
      <feComposite in2="blur" operator="in"/>
    </filter>
    <g id="bubble">
      <rect x="40" y="50" width="177" height="129" rx="44"/>
      <path d="M74.5 166.5L58.5 218.5L126.5 172.5z"/>
    </g>
  </defs>
  <g clip-path="url(#tile)">
    <rect width="256" height="256" fill="url(#tile-colour)"/>
    <use xlink:href="#bubble" filter="url(#shadow)"/>
    <use xlink:href="#bubble" fill="#ffffff"/>
    <path fill="url(#letter-colour)" d="${letter}"/>
  </g>
</svg>
SVG

# Each size is drawn at four times its size and scaled down, so that its edges come out smoothly
# anti-aliased. No time chunks, so the bytes repeat.
mkdir -p "$here/icons"
for size in 16 22 24 32 48 64 128 256; do
    rsvg-convert -w $((4 * size)) -h $((4 * size)) -o "$work/icon-x4.png" "$here/kelmora.svg"
    convert "$work/icon-x4.png" -filter Lanczos -resize "${size}x${size}" -strip \
        -define png:exclude-chunks=date,time "$here/icons/kelmora-${size}.png"
done

# The compiled-in icon, pixel for pixel the desktop's 64 x 64 one.
convert "$here/icons/kelmora-64.png" -alpha on -depth 8 "$here/ic.ico"
# The sizes that Explorer, the taskbar and the Start menu take at 100 % to 400 %, each drawn for
# its size, so that Windows never scales one; the 256 x 256 is stored as PNG.
convert "$here/icons/kelmora-"{16,24,32,48,64,256}".png" -alpha on -depth 8 "$here/kelmora.ico"

# --- wx.jpg -------------------------------------------------------------------------------
width=436
height=466
modules=25 # a 25 x 25 grid, the size of a version-2 QR symbol
cell=10
grid=$((modules * cell))
card=$((grid + 2 * 22))
card_x=$(((width - card) / 2))
card_y=92
grid_x=$((card_x + 22))
grid_y=$((card_y + 22))

# A 31-bit linear congruential generator with a fixed seed keeps the grid the same on every run.
seed=20240517
next_bit() {
    seed=$(((seed * 1103515245 + 12345) & 0x7fffffff))
    bit=$(((seed >> 16) & 1))
}

in_finder() { # module ($1,$2) lies in a finder square or its white separator
    local x=$1 y=$2
    { ((x <= 7 && y <= 7)) || ((x >= modules - 8 && y <= 7)) || ((x <= 7 && y >= modules - 8)); }
}
in_logo() { # the centre, kept clear for the logo
    local x=$1 y=$2
    ((x >= 9 && x <= 15 && y >= 9 && y <= 15))
}
in_alignment() {
    local x=$1 y=$2
    ((x >= 16 && x <= 20 && y >= 16 && y <= 20))
}

draw=""
add_module() {
    local x0=$((grid_x + $1 * cell)) y0=$((grid_y + $2 * cell))
    draw+="rectangle ${x0},${y0} $((x0 + cell - 1)),$((y0 + cell - 1)) "
}

for ((y = 0; y < modules; y++)); do
    for ((x = 0; x < modules; x++)); do
        next_bit
        if in_finder "$x" "$y" || in_logo "$x" "$y" || in_alignment "$x" "$y"; then
            continue
        fi
        if ((y == 6 || x == 6)); then # timing rows: strictly alternating
            (((x + y) % 2 == 0)) && add_module "$x" "$y"
            continue
        fi
        ((bit)) && add_module "$x" "$y"
    done
done

# Square rings: a 7-module finder (7/5/3) or the 5-module alignment mark (5/3/1).
ring_draw() {
    local mx=$1 my=$2 size=$3
    local x0=$((grid_x + mx * cell)) y0=$((grid_y + my * cell))
    local s=$((size * cell))
    printf 'fill %s rectangle %d,%d %d,%d ' "$ink" "$x0" "$y0" $((x0 + s - 1)) $((y0 + s - 1))
    printf 'fill white rectangle %d,%d %d,%d ' $((x0 + cell)) $((y0 + cell)) \
        $((x0 + s - cell - 1)) $((y0 + s - cell - 1))
    printf 'fill %s rectangle %d,%d %d,%d ' "$ink" $((x0 + 2 * cell)) $((y0 + 2 * cell)) \
        $((x0 + s - 2 * cell - 1)) $((y0 + s - 2 * cell - 1))
}
marks="$(ring_draw 0 0 7)$(ring_draw $((modules - 7)) 0 7)$(ring_draw 0 $((modules - 7)) 7)"
marks+="$(ring_draw 16 16 5)"

logo=58
logo_x=$((grid_x + (grid - logo) / 2))
logo_y=$((grid_y + (grid - logo) / 2))
badge_x=$((logo_x - 5))
badge_y=$((logo_y - 5))

convert -size "${width}x${height}" "gradient:${teal}-${blue}" \
    \( -size "${width}x${height}" xc:none -fill '#0b2a5a' \
       -draw "roundrectangle ${card_x},$((card_y + 6)) $((card_x + card - 1)),$((card_y + card + 5)) 18,18" \
       -blur 0x6 -channel A -evaluate multiply 0.45 +channel \) -composite \
    -fill white \
    -draw "roundrectangle ${card_x},${card_y} $((card_x + card - 1)),$((card_y + card - 1)) 18,18" \
    -fill "$ink" -draw "$draw" -draw "$marks" \
    -fill white -draw "roundrectangle ${badge_x},${badge_y} $((badge_x + logo + 9)),$((badge_y + logo + 9)) 12,12" \
    \( "$here/icons/kelmora-256.png" -filter Lanczos -resize "${logo}x${logo}" \) \
    -geometry "+${logo_x}+${logo_y}" -composite \
    -font "$cjk_font" -fill white -gravity north \
    -pointsize 44 -annotate +0+18 '赞助' \
    -pointsize 22 -annotate +0+$((card_y + card + 18)) '感谢支持 Kelmora' \
    -gravity northwest \
    -strip -interlace none -colorspace sRGB -type TrueColor \
    -sampling-factor 1x1 -quality 92 \
    "$here/wx.jpg"

echo "draw-pictures: wrote kelmora.svg, icons/kelmora-N.png, ic.ico, kelmora.ico and wx.jpg in $here"
