#!/bin/sh
# SPDX-License-Identifier: AGPL-3.0-or-later
# Builds small seed corpora for the fuzzing harnesses with qpdf and mutool (no downloads).
# Usage: make-corpus.sh OUTPUT_DIR [HARNESS ...]
# Each harness (reader, content; default all) gets OUTPUT_DIR/HARNESS for fuzz_HARNESS.
# A new harness adds a seed_NAME function below and its name to ALL.
set -e
ALL="reader content annotations images signatures fonts optimizer"
root=${1:?usage: make-corpus.sh OUTPUT_DIR [HARNESS ...]}
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The page used by several harnesses: text, a font and a filled path.
cat > "$work/page.txt" <<'TXT'
BT /F1 24 Tf 72 700 Td (Hello fuzz) Tj ET
0 0 1 rg 100 100 200 200 re f
TXT

seed_reader() {
    out=$1
mutool create -o "$work/plain.pdf" "$work/page.txt"
cp "$work/plain.pdf" "$out/plain.pdf"

# Cross reference streams and object streams.
qpdf --object-streams=generate "$work/plain.pdf" "$out/objstm.pdf"
# Uncompressed, readable by eye.
qpdf --qdf --object-streams=disable "$work/plain.pdf" "$out/qdf.pdf"
# Encryption variants (the harness refuses passwords, so the empty user
# password variants are the ones that open).
qpdf --allow-weak-crypto --encrypt "" owner 128 -- "$work/plain.pdf" "$out/rc4-empty.pdf"
qpdf --allow-weak-crypto --encrypt "" owner 128 --use-aes=y -- "$work/plain.pdf" "$out/aes128-empty.pdf"
qpdf --encrypt "" owner 256 -- "$work/plain.pdf" "$out/aes256-empty.pdf"
qpdf --encrypt user owner 256 -- "$work/plain.pdf" "$out/aes256-user.pdf"
# Linearized, several pages, and an incremental update.
qpdf --empty --pages "$work/plain.pdf" "$work/plain.pdf" "$work/plain.pdf" -- "$work/three.pdf"
qpdf --linearize "$work/three.pdf" "$out/linearized.pdf"
cp "$work/three.pdf" "$out/three.pdf"

# Hand-written file with an inherited page tree and an annotation.
cat > "$out/handmade.pdf" <<'PDF'
%PDF-1.7
1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj
2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 300 300] /Rotate 90 >> endobj
3 0 obj << /Type /Page /Parent 2 0 R /Contents 4 0 R /Annots [5 0 R] >> endobj
4 0 obj << /Length 6 0 R >> stream
0 0 m 100 100 l S
endstream endobj
5 0 obj << /Type /Annot /Subtype /Redact /Rect [0 0 10 10] >> endobj
6 0 obj 18 endobj
trailer << /Root 1 0 R /Size 7 >>
%%EOF
PDF
# Metadata stream left in clear by the encryption (read without decrypting).
cat > "$work/meta.pdf" <<'PDF'
%PDF-1.7
1 0 obj << /Type /Catalog /Pages 2 0 R /Metadata 4 0 R >> endobj
2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj
3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >> endobj
4 0 obj << /Type /Metadata /Subtype /XML /Length 20 >> stream
<x:xmpmeta>t</x:xmpmeta>
endstream endobj
trailer << /Root 1 0 R /Size 5 >>
%%EOF
PDF
qpdf --encrypt "" owner 256 --cleartext-metadata -- "$work/meta.pdf" "$out/aes256-clear-metadata.pdf" || [ $? -eq 3 ]
# Broken cross reference: offsets of the plain file shifted.
{ printf '%%PDF-1.4\n%% padding that moves every object\n'; tail -c +10 "$work/plain.pdf"; } > "$out/shifted.pdf"
}

seed_content() {
    out=$1
    cp "$work/page.txt" "$out/page.txt"
    # Graphics state, paths, colours and marked content with a property list.
    cat > "$out/graphics.txt" <<'TXT'
q 1 0 0 1 50.5 -20 cm 0.5 w 1 J 2 j [3 1] 0 d
/GS1 gs /CS0 cs 0.2 0.4 0.6 sc
10 10 m 20 30 40 50 60 70 c 80 90 v 100 110 y h S
0 0 100 100 re W n
/OC /MC0 BDC /Span << /ActualText (abc) /Lang (en-GB) /Nested << /A [1 2.5 -.5 +3] >> >> BDC EMC EMC
BX /Unknown 1 2 ex EX
/Fm0 Do /Sh0 sh Q
TXT
    # Text with every kind of string and escape, hexadecimal strings and names with #xx.
    cat > "$out/text.txt" <<'PDFTEXT'
BT /F#201 12 Tf 14.4 TL 1 0 0 1 72 720 Tm
(Balanced (parens) and \(escaped\) ones \\ \n\r\t\b\f \101\060\7) Tj
T* [(Kern) -120 (ing) 50 <48656C6C6F> <4 8 6>] TJ
(Line one\
continues) ' 2 0 (spacing) "
<FEFF00410042> Tj /Name#41#2f#23 Tj
ET
PDFTEXT
    # An inline image: binary data between ID and EI.
    printf 'q 8 0 0 8 0 0 cm BI /W 2 /H 2 /BPC 8 /CS /G /F /AHx ID 00FF FF00> EI Q\nBI /W 1 /H 1 /BPC 1 /IM true ID \377\000\001 EI\n' > "$out/inline.txt"
    # Object syntax: references, nested containers, the null object and booleans.
    cat > "$out/objects.txt" <<'TXT'
<< /Type /Page /Parent 2 0 R /Kids [3 0 R 4 0 R] /MediaBox [0 0 612 792.5]
   /Resources << /Font << /F1 5 0 R >> >> /Flag true /Off false /Gone null /Empty () /Hex <> >>
[ [ [ [ ] ] ] << >> 1 2 3 R -0 0.0 1. .5 ]
TXT
    # A calculator function body.
    printf '{ 2 copy gt { exch } if pop 1 index add dup 0.5 mul }\n' > "$out/calculator.txt"
    # Damage: unterminated strings, stray delimiters, a bad number.
    printf '(never closed \\\n<12 zz> >> ) ] 1.2.3 --4 /' > "$out/damaged.txt"
}

seed_annotations() {
    out=$1
    # One page with an annotation of most subtypes, a pop-up, a reply chain
    # that loops, a locked note and entries of the wrong types.
    cat > "$out/subtypes.pdf" <<'PDF'
%PDF-1.7
1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj
2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj
3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R
  /Annots [10 0 R 11 0 R 12 0 R 13 0 R 14 0 R 15 0 R 16 0 R 17 0 R 18 0 R 19 0 R 20 0 R 21 0 R 22 0 R 23 0 R] >> endobj
4 0 obj << /Length 8 >> stream
0 0 m S
endstream endobj
10 0 obj << /Type /Annot /Subtype /Text /Rect [10 10 30 30] /Contents (Note) /T (A) /C [1 1 0] /Popup 11 0 R /M (D:20240102030405Z) /NM (n1) >> endobj
11 0 obj << /Type /Annot /Subtype /Popup /Rect [40 40 200 120] /Parent 10 0 R /Open true >> endobj
12 0 obj << /Type /Annot /Subtype /Text /Rect [10 40 30 60] /Contents (Reply) /IRT 10 0 R /RT /R >> endobj
13 0 obj << /Type /Annot /Subtype /Text /Rect [10 70 30 90] /Contents (Loop) /IRT 14 0 R /State (Accepted) /StateModel (Review) >> endobj
14 0 obj << /Type /Annot /Subtype /Text /Rect [10 100 30 120] /Contents (Loop back) /IRT 13 0 R /F 128 >> endobj
15 0 obj << /Type /Annot /Subtype /Highlight /Rect [100 700 300 720] /QuadPoints [100 720 300 720 100 700 300 700] /C [1 1 0] /CA 0.5 >> endobj
16 0 obj << /Type /Annot /Subtype /Line /Rect [100 600 300 650] /L [100 600 300 650] /LE [/OpenArrow /Circle] /BS << /W 2 /S /D /D [3 2] >> /IC [0 0 1] >> endobj
17 0 obj << /Type /Annot /Subtype /Square /Rect [100 500 200 550] /BE << /S /C /I 2 >> /RD [1 1 1 1] /Border [0 0 3] >> endobj
18 0 obj << /Type /Annot /Subtype /PolyLine /Rect [300 500 400 600] /Vertices [300 500 350 600 400 500] >> endobj
19 0 obj << /Type /Annot /Subtype /Ink /Rect [300 300 400 400] /InkList [[300 300 350 350] [360 360 400 400 380 310]] >> endobj
20 0 obj << /Type /Annot /Subtype /FreeText /Rect [50 200 250 260] /DA (/Helv 12 Tf 0 0 1 rg) /Contents (Free text) /Q 1 /DS (font: 12pt Helvetica) /CL [50 200 100 230 150 230] >> endobj
21 0 obj << /Type /Annot /Subtype /Stamp /Rect [300 100 450 150] /Name /Approved >> endobj
22 0 obj << /Type /Annot /Subtype /Link /Rect [50 50 100 70] /A << /S /URI /URI (https://example.org/) /Next << /S /Launch /F (x) >> >> >> endobj
23 0 obj << /Type /Annot /Subtype /FileAttachment /Rect [0 0 1e9 -5] /C (not an array) /Contents 7 /FS << /Type /Filespec /F (a.txt) >> >> endobj
trailer << /Root 1 0 R /Size 24 >>
%%EOF
PDF
    # The same annotations drawn by mutool, which writes their appearance streams.
    mutool clean -d "$out/subtypes.pdf" "$work/annots-clean.pdf" 2>/dev/null && cp "$work/annots-clean.pdf" "$out/subtypes-clean.pdf" || true
}

seed_images() {
    out=$1
    # Eight header bytes (filter, colour space, depth, width, height, flags;
    # see fuzz_images.cpp) and the image data.
    /usr/bin/python3 - "$out" <<'PY'
import sys, zlib, os, subprocess, tempfile
out = sys.argv[1]
def seed(name, header, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(bytes(header) + data)
gray = bytes((x * 4) % 256 for x in range(64))
seed("raw-gray", [0, 0, 3, 7, 0, 7, 0, 0], gray)
seed("flate-rgb", [1, 1, 3, 3, 0, 3, 0, 0], zlib.compress(bytes(range(48))))
# PNG predictor rows of 4 bytes (Columns = 1 + parameter = 4, Colors 1 + 3 % 4 = 4).
rows = b"".join(bytes([2]) + bytes([i, i + 1, i + 2, i + 3]) for i in range(4))
seed("flate-png-predictor", [2, 3, 3, 0, 0, 3, 0, 0], zlib.compress(rows))
seed("mask-decode", [0, 0, 0, 7, 0, 7, 0, 0x03], bytes([0xAA, 0x55] * 4))
seed("softmask", [1, 1, 3, 1, 0, 1, 0, 0x18], zlib.compress(bytes(range(12))))
seed("indexed", [0, 3 + 8 * 3, 1, 3, 0, 3, 0, 0], bytes([0x1B, 0xE4, 0x1B, 0xE4]))
seed("hex-lab", [9, 4, 3, 1, 0, 1, 0, 0], b"80 80 80 ff 00 ff 00 ff 00 ff 00 ff>")
seed("a85-cmyk", [10, 2, 3, 0, 0, 0, 0, 0], b"s8W-!~>")
seed("runlength", [8, 0, 3, 7, 0, 0, 0, 0], bytes([7]) + bytes(8) + bytes([128]))
seed("lzw", [7, 0, 3, 1, 0, 0, 0, 0], bytes([0x80, 0x0B, 0x60, 0x50, 0x22, 0x0C, 0x0C, 0x85, 0x01]))
seed("ccitt-g4", [6, 0, 0, 7, 0, 0, 0, 0x01], bytes([0x26, 0xA0, 0x00, 0x10, 0x01]))
# Real JPEG and JPEG 2000 data, from whichever converter is installed.
converters = {"jpg": [["cjpeg", "-outfile", "{out}", "{in}"], ["convert", "{in}", "{out}"]],
              "jp2": [["opj_compress", "-i", "{in}", "-o", "{out}"], ["convert", "{in}", "{out}"]]}
with tempfile.TemporaryDirectory() as work:
    ppm = os.path.join(work, "p.ppm")
    with open(ppm, "wb") as f:
        f.write(b"P6 8 8 255\n" + bytes((i * 37) % 256 for i in range(192)))
    for ext, header in (("jpg", [3, 1, 3, 7, 0, 7, 0, 0]), ("jp2", [4, 1, 3, 7, 0, 7, 0, 0])):
        target = os.path.join(work, "p." + ext)
        for command in converters[ext]:
            try:
                subprocess.call([a.format(**{"in": ppm, "out": target}) for a in command],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            except OSError:
                continue
            if os.path.exists(target):
                seed(ext, header, open(target, "rb").read())
                break
PY
}

[ $# -gt 0 ] || set -- $ALL
for harness in "$@"; do
    case " $ALL " in
        *" $harness "*) ;;
        *) echo "make-corpus.sh: unknown harness '$harness' (known: $ALL)" >&2; exit 2 ;;
    esac
    mkdir -p "$root/$harness"
    "seed_$harness" "$root/$harness"
done
