#!/bin/sh
# Builds tests/fixtures/carve/cases.img.gz and cases.manifest: the carving cases beyond the
# plain layout of carve.img.gz, made by the real tools.
# - GIMP images of both pointer widths (XCF v0 and v1 with 32-bit pointers, v11 and v12 with
#   64-bit ones), small ones whose file ends with the last tile's data, and a larger one with
#   a layer mask, a channel and a selection;
# - text files without a magic number, followed by zeros, by noise, and by another file;
# - JPEGs stored in two pieces: a real JPEG whose second half is moved some clusters (of
#   4096 bytes) further, with noise, zeros or another whole file in the gap (baseline with and
#   without restart markers, grey, progressive).
# The manifest lists each placed file: name, offset, size, sha256, expectation (exact,
# partial, none, or split with the first piece's size and the second piece's offset).
#
# Needs: gimp (gimp-console-2.10), imagemagick (convert), python3. Run from anywhere; writes
# into the source tree.
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
out="$here/tests/fixtures/carve"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir files

# GIMP images, saved by GIMP's batch mode. Layers in the legacy mode keep the file at the
# oldest version that holds them; the newer layer modes and 16-bit precision need 64-bit
# pointers.
cat > make.scm <<'SCM'
(define (save img path)
  (gimp-xcf-save 0 img (car (gimp-image-get-active-drawable img)) path path)
  (gimp-image-delete img))
(define (plasma-image w h mode seed)
  (let* ((img (car (gimp-image-new w h RGB)))
         (layer (car (gimp-layer-new img w h RGBA-IMAGE "Background" 100 mode))))
    (gimp-image-insert-layer img layer 0 0)
    (plug-in-plasma RUN-NONINTERACTIVE img layer seed 1.0)
    img))
(save (plasma-image 48 40 LAYER-MODE-NORMAL-LEGACY 7) "files/legacy.xcf")
(let ((img (plasma-image 40 30 LAYER-MODE-NORMAL-LEGACY 8)))
  (gimp-image-convert-indexed img CONVERT-DITHER-NONE CONVERT-PALETTE-GENERATE 16 FALSE FALSE "")
  (save img "files/indexed.xcf"))
(save (plasma-image 60 50 LAYER-MODE-NORMAL 9) "files/modern.xcf")
(let ((img (plasma-image 40 30 LAYER-MODE-NORMAL 10)))
  (gimp-image-convert-precision img PRECISION-U16-GAMMA)
  (save img "files/deep.xcf"))
(let* ((img (plasma-image 100 70 LAYER-MODE-NORMAL-LEGACY 11))
       (top (car (gimp-layer-new img 50 30 RGBA-IMAGE "Top" 80 LAYER-MODE-NORMAL-LEGACY)))
       (channel (car (gimp-channel-new img 100 70 "Saved" 50 '(255 0 0)))))
  (gimp-image-insert-layer img top 0 0)
  (plug-in-plasma RUN-NONINTERACTIVE img top 12 1.0)
  (gimp-layer-add-mask top (car (gimp-layer-create-mask top ADD-MASK-WHITE)))
  (gimp-image-insert-channel img channel 0 0)
  (gimp-image-select-rectangle img CHANNEL-OP-REPLACE 10 10 20 20)
  (save img "files/layers.xcf"))
(gimp-quit 0)
SCM
gimp-console-2.10 -i -d -f -b - < make.scm > gimp.log 2>&1 || { cat gimp.log; exit 1; }

# Text files, as editors and programs write them.
printf '#!/bin/sh\n# Copies the photos to the backup disk.\nset -eu\nfor f in "$@"; do\n    cp -- "$f" /backup/\ndone\n' > files/backup.sh
printf '#!/usr/bin/env python3\n"""Sums the second column."""\nimport sys\n\ntotal = 0\nfor line in sys.stdin:\n    total += float(line.split(",")[1])\nprint(total)\n' > files/total.py
cat > files/drawing.svg <<'SVG'
<?xml version="1.0" encoding="UTF-8" standalone="no"?>
<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64">
  <title>Überschrift</title>
  <circle cx="32" cy="32" r="20" fill="#e07020"/>
</svg>
SVG
cat > files/notes.html <<'HTML'
<!DOCTYPE html>
<html lang="en">
<head><meta charset="utf-8"><title>Trip notes</title></head>
<body><h1>Day 1</h1><p>Rain, then sun — café at noon.</p></body>
</html>
HTML
printf '{\n  "album": "Summer",\n  "photos": [\n    {"file": "IMG_0001.JPG", "stars": 4},\n    {"file": "IMG_0002.JPG", "stars": 5}\n  ]\n}' > files/album.json
printf '\357\273\277date;amount;note\r\n2024-01-03;12,50;Bäcker\r\n2024-01-04;3,20;Kiosk\r\n' > files/spending.csv
convert -seed 20 -size 32x24 plasma:fractal -define png:exclude-chunks=date,time files/after_text.png

# JPEGs to be split: baseline like a camera's, one with restart markers, one grey, one
# progressive.
convert -seed 21 -size 240x180 plasma:fractal -quality 85 files/split_noise.jpg
convert -seed 22 -size 260x200 plasma:fractal -quality 88 files/split_far.jpg
convert -seed 23 -size 220x170 plasma:fractal -quality 90 files/split_zeros.jpg
convert -seed 24 -size 250x190 plasma:fractal -quality 86 files/split_around.jpg
convert -seed 25 -size 280x160 plasma:fractal -quality 84 -define jpeg:restart-interval=2 \
    files/split_restarts.jpg
convert -seed 26 -size 300x220 plasma:fractal -colorspace Gray -quality 80 files/split_gray.jpg
convert -seed 30 -size 270x200 plasma:fractal -interlace Plane -quality 87 \
    files/split_progressive.jpg
convert -seed 27 -size 40x30 plasma:fractal -colors 16 files/in_gap.gif
# Two photos of the same size and quality: the first half of one, then noise, then the second
# half of the other must not be taken for one file.
convert -seed 28 -size 240x180 plasma:fractal -quality 85 files/half_one.jpg
convert -seed 29 -size 240x180 plasma:fractal -quality 85 files/half_other.jpg

python3 - "$work/files" "$work/cases.img" "$work/cases.manifest" <<'PY'
import hashlib, os, random, sys
files, image_path, manifest_path = sys.argv[1:4]
rng = random.Random(20261213)
cluster = 4096
def noise(n):
    return bytes(rng.getrandbits(8) for _ in range(n))
def read(name):
    with open(os.path.join(files, name), 'rb') as f:
        return f.read()
def sha(data):
    return hashlib.sha256(data).hexdigest()

image = bytearray(noise(2 * cluster))
rows = []
def to_boundary(unit, fill=None):
    gap = (-len(image)) % unit
    image.extend(fill(gap) if fill else noise(gap))
def place(name, data, expect, unit=512):
    to_boundary(unit)
    offset = len(image)
    image.extend(data)
    rows.append([name, offset, len(data), sha(data), expect])
    return offset

# GIMP images, each followed by noise.
for name in ['legacy.xcf', 'indexed.xcf', 'modern.xcf', 'deep.xcf', 'layers.xcf']:
    place(name, read(name), 'exact')
    image.extend(noise(rng.randrange(100, 900)))
# Text: followed by zeros (the rest of its cluster), by noise, by noise and another file.
place('backup.sh', read('backup.sh'), 'exact', cluster)
to_boundary(cluster, bytes)
for name in ['total.py', 'drawing.svg', 'notes.html', 'spending.csv']:
    place(name, read(name), 'exact')
    image.extend(noise(rng.randrange(600, 1500)))
place('album.json', read('album.json'), 'exact')
image.extend(noise(40))
place('after_text.png', read('after_text.png'), 'exact')
# JPEGs in two pieces: the first piece is the whole clusters that hold the first half.
def place_split(name, gap_clusters, gap_fill):
    data = read(name)
    to_boundary(cluster)
    offset = len(image)
    first = (len(data) // 2) // cluster * cluster
    image.extend(data[:first])
    gap_start = len(image)
    gap_fill(gap_clusters * cluster)
    second = gap_start + gap_clusters * cluster
    image.extend(data[first:])
    rows.append([name, offset, len(data), sha(data), 'split', first, second])
place_split('split_noise.jpg', 1, lambda n: image.extend(noise(n)))
place_split('split_far.jpg', 9, lambda n: image.extend(noise(n)))
place_split('split_zeros.jpg', 16, lambda n: image.extend(bytes(n)))
gif = read('in_gap.gif')
def gif_then_noise(n):
    rows.append(['in_gap.gif', len(image), len(gif), sha(gif), 'exact'])
    image.extend(gif + noise(n - len(gif)))
place_split('split_around.jpg', 1, gif_then_noise)
place_split('split_restarts.jpg', 3, lambda n: image.extend(noise(n)))
place_split('split_gray.jpg', 2, lambda n: image.extend(noise(n)))
one, other = read('half_one.jpg'), read('half_other.jpg')
to_boundary(cluster)
half = (len(one) // 2) // cluster * cluster
rows.append(['half_one.jpg', len(image), half, sha(one[:half]), 'partial'])
image.extend(one[:half] + noise(cluster) + other[half:])
place('after_halves.gif', gif, 'exact', cluster)
place_split('split_progressive.jpg', 5, lambda n: image.extend(noise(n)))
image.extend(noise(cluster))
with open(image_path, 'wb') as f:
    f.write(image)
rows.sort(key=lambda r: r[1])
with open(manifest_path, 'w') as f:
    f.write('# name offset size sha256 expectation (exact, partial, none, or split with the\n')
    f.write('# first piece\'s size and the second piece\'s offset)\n')
    for row in rows:
        f.write(' '.join(str(v) for v in row) + '\n')
PY

gzip -9 -n -c cases.img > "$out/cases.img.gz"
cp cases.manifest "$out/cases.manifest"
echo "wrote $out/cases.img.gz ($(stat -c %s cases.img) bytes unpacked) and cases.manifest"
