#!/bin/sh
# Builds a small seed corpus for fuzz_reader with qpdf and mutool (no downloads).
# Usage: make-corpus.sh OUTPUT_DIR
set -e
out=${1:?usage: make-corpus.sh OUTPUT_DIR}
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat > "$work/page.txt" <<'TXT'
BT /F1 24 Tf 72 700 Td (Hello fuzz) Tj ET
0 0 1 rg 100 100 200 200 re f
TXT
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
