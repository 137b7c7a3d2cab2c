#!/bin/sh
# SPDX-License-Identifier: AGPL-3.0-or-later
# Builds small seed corpora for the fuzzing harnesses with qpdf and mutool (no downloads).
# Usage: make-corpus.sh OUTPUT_DIR [HARNESS ...]
# Each harness (reader, content; default all) gets OUTPUT_DIR/HARNESS for fuzz_HARNESS.
# A new harness adds a seed_NAME function below and its name to ALL.
set -e
ALL="reader content"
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

[ $# -gt 0 ] || set -- $ALL
for harness in "$@"; do
    case " $ALL " in
        *" $harness "*) ;;
        *) echo "make-corpus.sh: unknown harness '$harness' (known: $ALL)" >&2; exit 2 ;;
    esac
    mkdir -p "$root/$harness"
    "seed_$harness" "$root/$harness"
done
