#!/usr/bin/env bash
# Draws Kelmora's two compiled-in pictures, ic.ico and wx.jpg, next to this script, and ic.png,
# the installed icon, converted from ic.ico.
# Needs ImageMagick 6 (convert) and fonts-noto-cjk; the outputs are committed, so the
# build never runs this. Same input, same bytes: the module grid comes from a fixed seed.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

command -v convert >/dev/null || {
    echo "draw-pictures: ImageMagick's convert is missing (apt-get install imagemagick)" >&2
    exit 1
}
cjk_font="Noto-Sans-CJK-SC-Bold"
convert -list font | grep -q "Font: ${cjk_font}\$" || {
    echo "draw-pictures: font ${cjk_font} is missing (apt-get install fonts-noto-cjk)" >&2
    exit 1
}
latin_font="DejaVu-Sans-Bold"

teal='#20c4b0'
blue='#1f5ad6'
ink='#17324d'

# --- ic.ico -------------------------------------------------------------------------------
# Drawn at 4x and scaled down, so the edges come out smoothly anti-aliased at 64 px.
convert -size 256x256 -define gradient:angle=135 "gradient:${teal}-${blue}" \
    \( -size 256x256 xc:none -fill white -draw 'roundrectangle 6,6 249,249 58,58' \) \
    -alpha off -compose CopyOpacity -composite -compose Over \
    "$work/tile.png"

# Speech bubble with its tail at the lower left, and a soft shadow under it.
bubble='roundrectangle 40,50 216,178 44,44 polygon 74,166 58,218 126,172'
convert -size 256x256 xc:none -fill white -draw "$bubble" "$work/bubble.png"
convert "$work/bubble.png" -background '#0b2a5a' -shadow 45x6+0+6 "$work/shadow.png"

convert "$work/tile.png" \
    \( "$work/shadow.png" \) -geometry -12-6 -composite \
    "$work/bubble.png" -composite \
    \( -size 256x256 -define gradient:angle=135 "gradient:#14a99a-#1c4fc0" \
       \( -size 256x256 xc:black -fill white -font "$latin_font" -pointsize 118 \
          -gravity center -annotate +0-19 'K' \) \
       -alpha off -compose CopyOpacity -composite \) \
    -compose Over -composite \
    "$work/icon256.png"

# Cut the shadow back to the tile's rounded corners.
convert "$work/icon256.png" \( "$work/tile.png" -alpha extract \) \
    -compose Multiply -channel A -composite +channel \
    -filter Lanczos -resize 64x64 "$work/icon64.png"

convert "$work/icon64.png" -alpha on -depth 8 \
    "$here/ic.ico"
# The desktop's icon, pixel for pixel the compiled-in one; no time chunks, so the bytes repeat.
convert "$here/ic.ico" -strip -define png:exclude-chunks=date,time "$here/ic.png"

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
    \( "$work/icon256.png" -filter Lanczos -resize "${logo}x${logo}" \) \
    -geometry "+${logo_x}+${logo_y}" -composite \
    -font "$cjk_font" -fill white -gravity north \
    -pointsize 44 -annotate +0+18 '赞助' \
    -pointsize 22 -annotate +0+$((card_y + card + 18)) '感谢支持 Kelmora' \
    -gravity northwest \
    -strip -interlace none -colorspace sRGB -type TrueColor \
    -sampling-factor 1x1 -quality 92 \
    "$here/wx.jpg"

echo "draw-pictures: wrote $here/ic.ico, $here/ic.png and $here/wx.jpg"
