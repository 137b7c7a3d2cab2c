#!/bin/sh
# SPDX-License-Identifier: AGPL-3.0-or-later
# Makes a large document to measure reading and writing on:
#   make-big-pdf.sh OUT.pdf [PAGES]
# Every page has text in two fonts and a shared image; qpdf then stores the
# objects in object streams like most current producers do.
set -eu
out=${1:?usage: make-big-pdf.sh OUT.pdf [PAGES]}
pages=${2:-1600}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A small gradient image (PPM), shared by all pages.
awk 'BEGIN { printf "P3\n64 64\n255\n"; for (y = 0; y < 64; y++) for (x = 0; x < 64; x++) printf "%d %d %d\n", x * 4, y * 4, 128 }' > "$work/image.ppm"

i=1
while [ "$i" -le "$pages" ]; do
    {
        echo "%%MediaBox 0 0 595 842"
        echo "%%Font F1 Helvetica"
        echo "%%Font F2 Times-Roman"
        echo "%%Image Im1 $work/image.ppm"
        echo "q 120 0 0 120 400 650 cm /Im1 Do Q"
        echo "BT /F1 18 Tf 60 780 Td (Page $i of the big test document) Tj ET"
        line=0
        while [ "$line" -lt 40 ]; do
            y=$((740 - line * 16))
            echo "BT /F2 11 Tf 60 $y Td (Line $line on page $i: the quick brown fox jumps over the lazy dog.) Tj ET"
            line=$((line + 1))
        done
    } > "$work/page-$i.txt"
    i=$((i + 1))
done

i=1
list=""
while [ "$i" -le "$pages" ]; do
    list="$list $work/page-$i.txt"
    i=$((i + 1))
done
# shellcheck disable=SC2086
mutool create -o "$work/big.pdf" $list
qpdf --object-streams=generate "$work/big.pdf" "$out"
echo "$out: $pages pages, $(wc -c < "$out") bytes"
