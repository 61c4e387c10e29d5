#!/bin/sh
# Renders the editor's background picture from its SVG source and normalises
# it to the form the editor and its tests expect: PNG, 720 x 480, 8-bit RGBA,
# not interlaced, no ancillary chunks (so two runs give the same bytes).
#
#   tools/make_picture.sh            writes resources/sambabackpan.png
#
# Needs rsvg-convert (librsvg2-bin), ImageMagick's convert (imagemagick) and
# python3. Run once after editing resources/sambabackpan.svg and commit both
# files; the build only embeds the PNG.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
svg="$root/resources/sambabackpan.svg"
png="$root/resources/sambabackpan.png"

for tool in rsvg-convert convert python3; do
    command -v "$tool" >/dev/null 2>&1 || { echo "make_picture: $tool not found" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

rsvg-convert --format png --width 720 --height 480 --output "$work/raw.png" "$svg"

# rsvg writes RGB when the picture is opaque and adds a bKGD chunk: force RGBA
# and leave out every chunk that is not needed to decode the pixels.
convert "$work/raw.png" \
    -alpha on -strip -interlace none \
    +set date:create +set date:modify \
    -define png:exclude-chunks=all \
    -define png:color-type=6 -define png:bit-depth=8 \
    -define png:compression-level=9 \
    "PNG32:$work/out.png"

python3 - "$work/out.png" <<'EOF'
import struct, sys, zlib

data = open(sys.argv[1], "rb").read()
if data[:8] != b"\x89PNG\r\n\x1a\n":
    sys.exit("make_picture: not a PNG")

chunks, pos = [], 8
while pos < len(data):
    length, kind = struct.unpack(">I4s", data[pos:pos + 8])
    body = data[pos + 8:pos + 8 + length]
    crc, = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])
    if zlib.crc32(kind + body) != crc:
        sys.exit("make_picture: bad CRC in %s" % kind.decode())
    chunks.append((kind, body))
    pos += 12 + length

kinds = [k for k, _ in chunks]
if kinds[0] != b"IHDR" or kinds[-1] != b"IEND":
    sys.exit("make_picture: chunk order %s" % kinds)
extra = sorted({k.decode() for k in kinds} - {"IHDR", "IDAT", "IEND"})
if extra:
    sys.exit("make_picture: unexpected chunks %s" % extra)

width, height, depth, colour, compression, filtering, interlace = struct.unpack(">IIBBBBB", chunks[0][1])
want = (720, 480, 8, 6, 0, 0, 0)
got = (width, height, depth, colour, compression, filtering, interlace)
if got != want:
    sys.exit("make_picture: IHDR %s, wanted %s" % (got, want))

# every scanline must decode: filter byte plus 720 RGBA pixels
raw = zlib.decompress(b"".join(b for k, b in chunks if k == b"IDAT"))
if len(raw) != height * (1 + width * 4):
    sys.exit("make_picture: pixel data has %d bytes" % len(raw))

print("IHDR: %dx%d, bit depth %d, colour type %d (RGBA), interlace %d" % (width, height, depth, colour, interlace))
EOF

mv "$work/out.png" "$png"
echo "wrote $png ($(wc -c < "$png") bytes)"
