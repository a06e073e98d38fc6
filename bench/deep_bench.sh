#!/bin/sh
# Deep-scan benchmark: a noise image with a few hundred real files at known offsets (20 JPEGs of
# them stored in two pieces with noise between), carved by quarnel-cli, PhotoRec and foremost;
# reports throughput against `cat` (warm page cache) and each tool's exact recall, overshoot
# and noise, and per kind the GIMP images, text files and JPEGs in two pieces that came back
# byte-identical.
#
# Usage: bench/deep_bench.sh [IMAGE_MIB] [WORK_DIR]      (defaults: 2048, /tmp/quarnel-deep-bench)
# Env:   QUARNEL_CLI  path of quarnel-cli (default: build/cli/quarnel-cli under the source tree)
#        QUARNEL_BASELINE_CLI  another quarnel-cli (an earlier build) timed in the same run
# Needs: imagemagick, ghostscript, zip, sox + libsox-fmt-mp3, p7zip-full, sqlite3, python3,
#        gimp, testdisk (photorec), foremost. Never touches anything outside WORK_DIR.
set -eu

size_mib=${1:-2048}
work=${2:-/tmp/quarnel-deep-bench}
src=$(cd "$(dirname "$0")/.." && pwd)
cli=${QUARNEL_CLI:-$src/build/cli/quarnel-cli}
[ -x "$cli" ] || { echo "quarnel-cli not found at $cli (set QUARNEL_CLI)" >&2; exit 2; }
baseline=${QUARNEL_BASELINE_CLI:-}
[ -z "$baseline" ] || [ -x "$baseline" ] || { echo "no quarnel-cli at $baseline" >&2; exit 2; }
mkdir -p "$work/samples"
cd "$work"

# 1. Real files, made once and kept between runs.
if [ ! -f samples/.done-v2 ]; then
    s=samples
    # Rendering a fractal is slow: render four large ones and cut every picture from them.
    for b in 1 2 3 4; do
        convert -seed $b -size 1600x1200 plasma:fractal "base$b.ppm"
    done
    i=1
    while [ $i -le 120 ]; do
        w=$((320 + (i * 37) % 960)); h=$((240 + (i * 53) % 720))
        x=$(((i * 71) % (1600 - w))); y=$(((i * 29) % (1200 - h)))
        extra=""; [ $((i % 4)) -eq 0 ] && extra="-interlace Plane"
        # shellcheck disable=SC2086
        convert "base$((i % 4 + 1)).ppm" -crop "${w}x${h}+$x+$y" +repage $extra \
            -quality $((70 + i % 25)) "$s/photo$i.jpg"
        i=$((i + 1))
    done
    i=1
    while [ $i -le 30 ]; do
        cut="-crop $((100 + i * 9))x$((80 + i * 7))+$((i * 13))+$((i * 11)) +repage"
        # shellcheck disable=SC2086
        convert "base$((i % 4 + 1)).ppm" $cut "$s/image$i.png"
        # shellcheck disable=SC2086
        [ $i -le 20 ] && convert "base$((i % 3 + 1)).ppm" $cut -colors 64 "$s/anim$i.gif"
        # shellcheck disable=SC2086
        [ $i -le 10 ] && convert "base$((i % 2 + 1)).ppm" $cut -type TrueColor "BMP3:$s/bitmap$i.bmp"
        # shellcheck disable=SC2086
        [ $i -le 10 ] && convert "base$((i % 4 + 1)).ppm" $cut "$s/scan$i.tif"
        i=$((i + 1))
    done
    rm -f base1.ppm base2.ppm base3.ppm base4.ppm
    i=1
    while [ $i -le 20 ]; do
        {
            echo "%!PS"
            echo "/Helvetica findfont 12 scalefont setfont"
            n=1
            while [ $n -le $((5 + i * 3)) ]; do
                echo "72 $((760 - (n % 60) * 12)) moveto (Benchmark document $i line $n) show"
                [ $((n % 60)) -eq 0 ] && echo "showpage"
                n=$((n + 1))
            done
            echo "showpage"
        } > page.ps
        gs -q -dBATCH -dNOPAUSE -dSAFER -sDEVICE=pdfwrite -sOutputFile="$s/doc$i.pdf" page.ps
        i=$((i + 1))
    done
    rm -f page.ps
    i=1
    while [ $i -le 15 ]; do
        rm -rf ztmp && mkdir ztmp
        seq 1 $((i * 500)) > ztmp/numbers.txt
        cp "$s/photo$i.jpg" ztmp/
        (cd ztmp && zip -q -X "../$s/archive$i.zip" numbers.txt "photo$i.jpg")
        [ $i -le 10 ] && gzip -9 -n -c ztmp/numbers.txt > "$s/numbers$i.gz"
        [ $i -le 5 ] && (cd ztmp && 7z a -bd -mx=3 "../$s/pack$i.7z" numbers.txt > /dev/null)
        [ $i -le 5 ] && sqlite3 "$s/db$i.sqlite" "create table t(n integer, s text);
            with recursive c(x) as (select 1 union all select x + 1 from c where x < $((i * 400)))
            insert into t select x, 'row ' || x from c;"
        i=$((i + 1))
    done
    i=1
    while [ $i -le 10 ]; do
        rm -rf ztmp && mkdir -p ztmp/d/word ztmp/d/_rels ztmp/o/META-INF
        printf '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>' \
            > 'ztmp/d/[Content_Types].xml'
        seq 1 $((i * 300)) | sed 's/.*/<w:p><w:r><w:t>&<\/w:t><\/w:r><\/w:p>/' > ztmp/d/word/document.xml
        printf '<?xml version="1.0"?><Relationships/>' > ztmp/d/_rels/.rels
        (cd ztmp/d && zip -q -X -r "../../$s/report$i.docx" '[Content_Types].xml' _rels word)
        printf 'application/vnd.oasis.opendocument.text' > ztmp/o/mimetype
        seq 1 $((i * 300)) | sed 's/.*/<text:p>&<\/text:p>/' > ztmp/o/content.xml
        printf '<?xml version="1.0"?><manifest/>' > ztmp/o/META-INF/manifest.xml
        (cd ztmp/o && zip -q -X -0 "../../$s/letter$i.odt" mimetype &&
            zip -q -X -r "../../$s/letter$i.odt" content.xml META-INF)
        sox -n -r 22050 -c 1 -b 16 "$s/tone$i.wav" synth $((i % 5 + 1)) sine $((200 + i * 50))
        sox -n -r 44100 -c 2 -C 128 "$s/song$i.mp3" synth $((i % 7 + 2)) sine $((300 + i * 40))
        sox -n -r 44100 -c 2 "$s/voice$i.ogg" synth $((i % 6 + 2)) sine $((250 + i * 30))
        i=$((i + 1))
    done
    rm -rf ztmp
    # 20 JPEGs to be stored in two pieces, made like the photos (a quarter progressive).
    for b in 1 2; do
        convert -seed $((b + 10)) -size 1600x1200 plasma:fractal "base$b.ppm"
    done
    i=1
    while [ $i -le 20 ]; do
        w=$((400 + (i * 41) % 900)); h=$((300 + (i * 47) % 700))
        x=$(((i * 67) % (1600 - w))); y=$(((i * 31) % (1200 - h)))
        extra=""; [ $((i % 4)) -eq 0 ] && extra="-interlace Plane"
        # shellcheck disable=SC2086
        convert "base$((i % 2 + 1)).ppm" -crop "${w}x${h}+$x+$y" +repage $extra \
            -quality $((72 + i % 23)) "$s/split$i.jpg"
        i=$((i + 1))
    done
    rm -f base1.ppm base2.ppm
    # 20 GIMP images: small and large, legacy and current layer modes (32-bit and 64-bit
    # pointers), some with a second layer, some in 16-bit precision.
    cat > xcf.scm <<'SCM'
(define (make-xcf i)
  (let* ((w (+ 40 (* (modulo (* i 37) 19) 40)))
         (h (+ 30 (* (modulo (* i 53) 17) 30)))
         (mode (if (= (modulo i 2) 0) LAYER-MODE-NORMAL LAYER-MODE-NORMAL-LEGACY))
         (img (car (gimp-image-new w h RGB)))
         (layer (car (gimp-layer-new img w h RGBA-IMAGE "Background" 100 mode))))
    (gimp-image-insert-layer img layer 0 0)
    (plug-in-plasma RUN-NONINTERACTIVE img layer i 1.0)
    (if (= (modulo i 3) 0)
        (let ((top (car (gimp-layer-new img (quotient w 2) (quotient h 2) RGBA-IMAGE "Top" 80
                                        mode))))
          (gimp-image-insert-layer img top 0 0)
          (plug-in-plasma RUN-NONINTERACTIVE img top (+ i 100) 1.0)))
    (if (= (modulo i 5) 0) (gimp-image-convert-precision img PRECISION-U16-GAMMA))
    (let ((path (string-append "samples/drawing" (number->string i) ".xcf")))
      (gimp-xcf-save 0 img (car (gimp-image-get-active-drawable img)) path path))
    (gimp-image-delete img)))
(let loop ((i 1)) (if (<= i 20) (begin (make-xcf i) (loop (+ i 1)))))
(gimp-quit 0)
SCM
    gimp-console-2.10 -i -d -f -b - < xcf.scm > xcf.log 2>&1 || { cat xcf.log; exit 1; }
    rm -f xcf.scm xcf.log
    # 20 text files without a magic number: scripts, JSON, SVG, HTML, XML, tables with a
    # byte-order mark.
    i=1
    while [ $i -le 20 ]; do
        n=$((20 + i * 97))
        case $((i % 7)) in
        0) { echo '#!/bin/sh'; echo 'set -eu'
             seq 1 $n | sed 's/.*/cp -- "photo&.jpg" "\/backup\/day&\/"  # copy &/'; } > "$s/script$i.sh" ;;
        1) { echo '#!/usr/bin/env python3'; echo 'import sys'; echo 'values = ['
             seq 1 $n | sed 's/.*/    (&, "row &", & * 0.5),/'; echo ']'; echo 'print(len(values))'; } > "$s/tool$i.py" ;;
        2) { echo '{'; echo '  "album": "Holiday '"$i"'",'; echo '  "photos": ['
             seq 1 $n | sed 's/.*/    {"file": "IMG_&.JPG", "stars": 3},/'
             echo '    {"file": "last.jpg", "stars": 5}'; echo '  ]'; printf '}'; } > "$s/album$i.json" ;;
        3) { echo '<?xml version="1.0" encoding="UTF-8"?>'
             echo '<svg xmlns="http://www.w3.org/2000/svg" width="800" height="600">'
             seq 1 $n | sed 's/.*/  <circle cx="&" cy="30" r="5" fill="#a05020"\/>/'; echo '</svg>'; } > "$s/drawing$i.svg" ;;
        4) { echo '<!DOCTYPE html>'; echo '<html><head><meta charset="utf-8"><title>Notes</title></head><body>'
             seq 1 $n | sed 's/.*/<p>Day &: rain, then sun — café at noon.<\/p>/'; echo '</body></html>'; } > "$s/notes$i.html" ;;
        5) { echo '<?xml version="1.0"?>'; echo '<catalog>'
             seq 1 $n | sed 's/.*/  <book id="&"><title>Tides &<\/title><\/book>/'; echo '</catalog>'; } > "$s/catalog$i.xml" ;;
        6) { printf '\357\273\277date;amount;note\r\n'
             seq 1 $n | sed 's/.*/2024-01-03;&,50;Bäcker\r/'; } > "$s/spending$i.csv" ;;
        esac
        i=$((i + 1))
    done
    i=1
    for prog in /usr/bin/sort /usr/bin/cut /usr/bin/head /usr/bin/tail /usr/bin/tr \
        /usr/bin/wc /usr/bin/od /usr/bin/expand /usr/bin/fold /usr/bin/paste; do
        cp "$prog" "$s/program$i.elf"
        i=$((i + 1))
    done
    touch samples/.done-v2
fi

# 2. The image: pseudo-random noise with the samples at 512-byte offsets (half of them on the
#    4096-byte grid, half off it), and the manifest.
#    Kept between runs of the same size (the layout is fixed by the seed).
if [ ! -f manifest.txt ] || [ manifest.txt -ot samples/.done-v2 ] ||
    [ "$(stat -c %s image.img 2>/dev/null)" != $((size_mib << 20)) ]; then
python3 - "$size_mib" samples image.img manifest.txt <<'PY'
import hashlib, os, random, sys
size = int(sys.argv[1]) << 20
names = sorted(n for n in os.listdir(sys.argv[2]) if not n.startswith('.'))
rng = random.Random(4242)
rng.shuffle(names)
slot = size // (len(names) + 1)
chunk = 16 << 20
cluster = 4096
with open(sys.argv[3], 'wb') as img:
    for at in range(0, size, chunk):
        img.write(rng.randbytes(min(chunk, size - at)))
    rows = []
    for i, name in enumerate(names):
        data = open(os.path.join(sys.argv[2], name), 'rb').read()
        split = name.startswith('split')
        # A file in two pieces: its first whole clusters, then 1 to 200 clusters of the
        # noise, then the rest.
        first = rng.randrange(1, (len(data) + cluster - 1) // cluster) * cluster if split else 0
        gap = rng.randrange(1, 201) * cluster if split else 0
        room = max(1, (slot - len(data) - gap) // 4096 - 2)
        offset = (i * slot) // 4096 * 4096 + 4096 * (1 + rng.randrange(room))
        if i % 2 and not split:
            offset += 512 * rng.randrange(1, 8)  # off the 4096-byte grid
        img.seek(offset)
        if split:
            img.write(data[:first])
            img.seek(offset + first + gap)
            img.write(data[first:])
        else:
            img.write(data)
        rows.append((name, offset, len(data), hashlib.sha256(data).hexdigest(), first,
                     offset + first + gap if split else 0))
with open(sys.argv[4], 'w') as f:
    for row in rows:
        f.write('%s %d %d %s %d %d\n' % row)
PY
sync
fi
echo "image: $(du -h image.img | cut -f1), $(wc -l < manifest.txt) files"

seconds() { date +%s.%N; }
# best_of N PREPARE COMMAND...: the shortest wall time of N runs of COMMAND (the machine may
# be shared), each after PREPARE, which is not timed.
best_of() {
    n=$1; prepare=$2; shift 2
    best=""
    while [ "$n" -gt 0 ]; do
        $prepare
        t0=$(seconds); "$@" > /dev/null 2>&1; t1=$(seconds)
        best=$(python3 -c "t = $t1 - $t0; b = '$best'; print('%.2f' % (t if not b else min(t, float(b))))")
        n=$((n - 1))
    done
    echo "$best"
}
clean_quarnel() { rm -rf out/quarnel; }
clean_photorec() { rm -rf out/photorec photorec.ses && mkdir -p out/photorec; }
clean_foremost() { rm -rf out/foremost; }
run_quarnel() {
    "$cli" scan "$work/image.img" --deep --whole-disk --recover out/quarnel --json > out/quarnel.json
}
clean_baseline() { rm -rf out/baseline; }
run_baseline() {
    "$baseline" scan "$work/image.img" --deep --whole-disk --recover out/baseline --json \
        > out/baseline.json
}
run_photorec() {
    photorec /d "$work/out/photorec/recup" /cmd image.img partition_none,fileopt,everything,enable,search
}
run_foremost() { foremost -t all -i image.img -o out/foremost; }

# 3. The runs, from a warm page cache so that every tool reads from memory; each time is the
#    best of a few runs, output folders emptied before each (untimed).
mkdir -p out
cat image.img > /dev/null
echo "load average before the runs: $(cut -d' ' -f1-3 /proc/loadavg)"
cat_s=$(best_of 3 : cat image.img)
quarnel_s=$(best_of 3 clean_quarnel run_quarnel)
baseline_s=0
[ -z "$baseline" ] || baseline_s=$(best_of 3 clean_baseline run_baseline)
photorec_s=$(best_of 2 clean_photorec run_photorec)
foremost_s=$(best_of 1 clean_foremost run_foremost)

# 4. Score every output file against the manifest.
python3 - "$size_mib" manifest.txt samples "$cat_s" "$quarnel_s" "$photorec_s" "$foremost_s" \
    "$baseline_s" <<'PY'
import hashlib, os, sys
size_mib = int(sys.argv[1])
rows = [l.split() for l in open(sys.argv[2])]
originals = {r[0]: open(os.path.join(sys.argv[3], r[0]), 'rb').read() for r in rows}
firsts = {r[0]: originals[r[0]][:int(r[4])] for r in rows if int(r[4])}  # split files
by_hash = {hashlib.sha256(d).hexdigest(): n for n, d in originals.items()}
cat_s = float(sys.argv[4])
times = {'quarnel': float(sys.argv[5]), 'photorec': float(sys.argv[6]),
         'foremost': float(sys.argv[7])}
tools = ['quarnel', 'photorec', 'foremost']
if float(sys.argv[8]) > 0:
    times['baseline'] = float(sys.argv[8])
    tools.insert(1, 'baseline')
skip = {'report.xml', 'audit.txt', 'quarnel.json', 'baseline.json'}
kinds = {'xcf': lambda n: n.endswith('.xcf'),
         'text': lambda n: n.endswith(('.sh', '.py', '.json', '.svg', '.html', '.xml', '.csv')),
         'split jpg': lambda n: n.startswith('split')}
print('| tool | seconds | MB/s | x cat | exact recall | overshoot | cut short | split, not joined | noise files |')
print('|---|---|---|---|---|---|---|---|---|')
mbs = lambda s: size_mib * 1.048576 / s if s > 0 else float('inf')
print('| cat (warm cache) | %.2f | %.0f | 1.00 | | | | | |' % (cat_s, mbs(cat_s)))
by_kind = {}
for tool in tools:
    exact, over, short, broken, noise = set(), 0, 0, 0, 0
    for base, _, files in os.walk(os.path.join('out', tool)):
        for f in files:
            if f in skip:
                continue
            data = open(os.path.join(base, f), 'rb').read()
            h = hashlib.sha256(data).hexdigest()
            if h in by_hash:
                exact.add(by_hash[h])
                continue
            if any(data.startswith(p) for p in firsts.values()):
                broken += 1  # the first piece of a file in two, with other bytes after it
            elif any(len(data) > len(o) and data.startswith(o) for o in originals.values()):
                over += 1
            elif any(len(data) < len(o) and o.startswith(data) and len(data) > 0
                     for o in originals.values()):
                short += 1
            else:
                noise += 1
    by_kind[tool] = {k: (sum(1 for n in exact if test(n)), sum(1 for n in originals if test(n)))
                     for k, test in kinds.items()}
    t = times[tool]
    print('| %s | %.2f | %.0f | %.2f | %d/%d (%.1f%%) | %d | %d | %d | %d |' % (
        tool, t, mbs(t), cat_s / t if t else 0, len(exact), len(rows),
        100.0 * len(exact) / len(rows), over, short, broken, noise))
print()
print('| tool | ' + ' | '.join('%s exact' % k for k in kinds) + ' |')
print('|---|' + '---|' * len(kinds))
for tool in tools:
    print('| %s | ' % tool + ' | '.join('%d/%d' % by_kind[tool][k] for k in kinds) + ' |')
q = times['quarnel']
print()
print('quarnel vs photorec speed: %.1fx, vs foremost: %.1fx' % (
    times['photorec'] / q, times['foremost'] / q))
if 'baseline' in times:
    print('quarnel time / baseline time: %.2f' % (q / times['baseline']))
PY
