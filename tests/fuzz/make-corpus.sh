#!/bin/sh
# SPDX-License-Identifier: AGPL-3.0-or-later
# Builds small seed corpora for the fuzzing harnesses with qpdf and mutool (no downloads).
# Usage: make-corpus.sh OUTPUT_DIR [HARNESS ...]
# Each harness (reader, content; default all) gets OUTPUT_DIR/HARNESS for fuzz_HARNESS.
# A new harness adds a seed_NAME function below and its name to ALL.
set -e
ALL="reader content annotations images signatures fonts optimizer rewrite smtp"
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
# JBIG2 as PDF embeds it, without a file header: page information, an
# immediate lossless generic region coded with MMR (eight white rows, one
# vertical-0 code each, then the end-of-block code) and the end of the page.
def segment(number, kind, data):
    return number.to_bytes(4, "big") + bytes([kind, 0x00, 0x01]) + len(data).to_bytes(4, "big") + data
page = (8).to_bytes(4, "big") * 2 + bytes(8) + bytes([0x00, 0x00, 0x00])
region = (8).to_bytes(4, "big") * 2 + bytes(8) + bytes([0x00, 0x01]) + bytes([0xFF, 0x00, 0x10, 0x01])
seed("jbig2-mmr", [5, 0, 0, 7, 0, 7, 0, 0], segment(0, 48, page) + segment(1, 39, region) + segment(2, 49, b""))
# Real JPEG and JPEG 2000 data, from whichever converter is installed.
converters = {"jpg": [["cjpeg", "-outfile", "{out}", "{in}"], ["/usr/bin/convert", "{in}", "{out}"]],
              "jp2": [["opj_compress", "-n", "2", "-i", "{in}", "-o", "{out}"], ["/usr/bin/convert", "{in}", "{out}"]]}
with tempfile.TemporaryDirectory() as work:
    ppm = os.path.join(work, "p.ppm")
    with open(ppm, "wb") as f:
        f.write(b"P6\n8 8\n255\n" + bytes((i * 37) % 256 for i in range(192)))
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

seed_signatures() {
    out=$1
    # A one-page file signed over its byte ranges with a throw-away
    # self-signed certificate (detached CMS, SHA-256), and the same file with
    # its ranges overlapping and running past the end.
    openssl req -x509 -newkey rsa:2048 -nodes -subj "/CN=fuzz" -days 1 \
        -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
    /usr/bin/python3 - "$out" "$work" <<'PY'
import os, subprocess, sys
out, work = sys.argv[1], sys.argv[2]
placeholder = 8192
head = (b"%PDF-1.7\n"
        b"1 0 obj << /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] /SigFlags 3 >> >> endobj\n"
        b"2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
        b"3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [4 0 R] >> endobj\n"
        b"4 0 obj << /Type /Annot /Subtype /Widget /FT /Sig /T (Signature1) /Rect [0 0 0 0] /P 3 0 R /V 5 0 R >> endobj\n"
        b"5 0 obj << /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /M (D:20240101000000Z) /Reason (fuzz) "
        b"/ByteRange [0000000000 0000000000 0000000000 0000000000] /Contents <")
tail = b"> >> endobj\ntrailer << /Root 1 0 R /Size 6 >>\n%%EOF\n"
start = len(head) - 1
end = len(head) + placeholder * 2 + 1
total = end + len(tail)
ranges = b"[%010d %010d %010d %010d]" % (0, start, end, total - end)
head = head.replace(b"[0000000000 0000000000 0000000000 0000000000]", ranges)
signed = head[:start] + head[start:] + b"0" * (placeholder * 2) + tail
data = signed[:start] + signed[end:]
with open(os.path.join(work, "data.bin"), "wb") as f:
    f.write(data)
der = subprocess.run(["openssl", "cms", "-sign", "-binary", "-outform", "DER", "-md", "sha256",
                      "-signer", os.path.join(work, "cert.pem"), "-inkey", os.path.join(work, "key.pem"),
                      "-in", os.path.join(work, "data.bin")], capture_output=True, check=True).stdout
hexed = der.hex().upper().encode().ljust(placeholder * 2, b"0")
good = signed[:start + 1] + hexed + signed[end - 1:]
open(os.path.join(out, "signed.pdf"), "wb").write(good)
bad = good.replace(ranges, b"[%010d %010d %010d %010d]" % (0, start + 10, start, total + 100))
open(os.path.join(out, "bad-ranges.pdf"), "wb").write(bad)
PY
}

seed_fonts() {
    out=$1
    # Subset fonts as Ghostscript embeds them (Type 1C from its own fonts,
    # TrueType from DejaVu), and a Type 3 font drawn by content streams.
    dejavu=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
    cat > "$work/fonts.txt" <<'TXT'
%%Font:F1 Times-Roman
%%Font:F2 Helvetica-Bold
BT /F1 14 Tf 20 150 Td (Times text) Tj ET
BT /F2 14 Tf 20 120 Td (Helvetica text) Tj ET
TXT
    if [ -f "$dejavu" ]; then
        printf '%%%%Font:F3 %s\nBT /F3 14 Tf 20 90 Td (DejaVu text) Tj ET\n' "$dejavu" >> "$work/fonts.txt"
    fi
    mutool create -o "$work/fonts.pdf" "$work/fonts.txt"
    gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -sOutputFile="$work/fonts-gs.pdf" "$work/fonts.pdf" 2>/dev/null || true
    if [ -f "$work/fonts-gs.pdf" ]; then
        qpdf --qdf --object-streams=disable "$work/fonts-gs.pdf" "$out/subset-fonts.pdf" || [ $? -eq 3 ]
    fi
    cat > "$out/type3.pdf" <<'PDF'
%PDF-1.7
1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj
2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj
3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << /Font << /T3 5 0 R /S 7 0 R >> >> >> endobj
4 0 obj << /Length 44 >> stream
BT /T3 12 Tf 10 10 Td (ab) Tj /S 9 Tf (x) Tj ET
endstream endobj
5 0 obj << /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0]
  /CharProcs << /a 6 0 R /b 6 0 R >> /Encoding << /Type /Encoding /Differences [97 /a /b] >> /FirstChar 97 /LastChar 98 /Widths [1000 1000]
  /Resources << /Font << /Self 5 0 R >> >> >> endobj
6 0 obj << /Length 36 >> stream
1000 0 0 0 750 750 d1 0 0 750 750 re f
endstream endobj
7 0 obj << /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+Missing /Encoding /Identity-H
  /DescendantFonts [<< /Type /Font /Subtype /CIDFontType2 /BaseFont /ABCDEF+Missing /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>
  /FontDescriptor << /Type /FontDescriptor /FontName /ABCDEF+Missing /Flags 4 /FontFile2 8 0 R >> /W [0 [500]] >>] >> endobj
8 0 obj << /Length 12 >> stream
not a font!!
endstream endobj
trailer << /Root 1 0 R /Size 9 >>
%%EOF
PDF
}

seed_optimizer() {
    out=$1
    # The reader's and the annotations' seeds, and a file with duplicate and
    # unused objects and indirect simple values for every step to act on.
    seed_reader "$out"
    seed_annotations "$out"
    cat > "$out/redundant.pdf" <<'PDF'
%PDF-1.7
1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj
2 0 obj << /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >> endobj
3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 5 0 R /Rotate 9 0 R /Dup null >> endobj
4 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 6 0 R >> endobj
5 0 obj << /Length 12 >> stream
0 0 m 9 9 l S
endstream endobj
6 0 obj << /Length 12 >> stream
0 0 m 9 9 l S
endstream endobj
7 0 obj << /Unused (nothing points here) >> endobj
9 0 obj 90 endobj
trailer << /Root 1 0 R /Size 10 /Info << /Title (redundant) >> >>
%%EOF
PDF
}

seed_rewrite() {
    out=$1
    # The content harness's streams, an OCR layer drawn with rendering mode 3,
    # and marks as another program writes them (artifacts with their own
    # property lists) for the scanner to find.
    seed_content "$out"
    cat > "$out/ocr-layer.txt" <<'TXT'
q 612 0 0 792 0 0 cm /Im0 Do Q
BT 3 Tr /F1 12 Tf 72 700 Td (hidden words) Tj 0 -14 Td [(more) -250 (hidden)] TJ 0 Tr (shown) Tj ET
BT /F1 10 Tf 7 Tr 72 600 Td (clip) Tj 3 Tr (gone) ' ET
TXT
    cat > "$out/acrobat-marks.txt" <<'TXT'
/Artifact << /Subtype /Watermark /Type /Pagination >> BDC q 0.5 g BT /F1 48 Tf 1 0 0 1 100 400 Tm (CONFIDENTIAL) Tj ET Q EMC
BT /F1 12 Tf 72 720 Td (Body text) Tj ET
/Artifact << /Subtype /Footer /Type /Pagination >> BDC BT /F1 9 Tf 300 30 Td (Page 1) Tj ET EMC
/OC /MC0 BDC /Artifact BMC 0 0 m 10 10 l S EMC EMC
TXT
}

seed_smtp() {
    out=$1
    # The first byte: bit 0 STARTTLS, bit 1 log in; then the server's replies.
    printf '\002220 mail.example.org ESMTP\r\n250-mail.example.org\r\n250-AUTH PLAIN LOGIN\r\n250 8BITMIME\r\n235 2.7.0 ok\r\n250 ok\r\n250 ok\r\n250 ok\r\n354 go\r\n250 queued\r\n221 bye\r\n' > "$out/login-plain"
    printf '\000220 x\r\n250 x\r\n250 ok\r\n250 ok\r\n550 5.1.1 no such user\r\n221 bye\r\n' > "$out/refused-recipient"
    printf '\002220 x\r\n250-x\r\n250 AUTH LOGIN\r\n334 VXNlcm5hbWU6\r\n334 UGFzc3dvcmQ6\r\n535 5.7.8 bad\r\n' > "$out/auth-login-refused"
    printf '\001220 x\r\n250-x\r\n250 STARTTLS\r\n220 go ahead\r\n\026\003\001\000\005hello' > "$out/starttls"
    printf '\000220-multi\r\n220-line\r\n220 greeting\r\n250 x\r\n' > "$out/multiline"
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
