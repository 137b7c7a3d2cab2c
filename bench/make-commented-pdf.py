#!/usr/bin/python3
# SPDX-License-Identifier: AGPL-3.0-or-later
# Adds comments with transparency to the first pages of a real PDF, for the
# printing benchmark: highlights in a multiplying blend over text lines, a
# see-through rectangle (filled and stroked at half opacity), a see-through
# group of overlapping shapes and, with --soft-mask, a comment faded out by
# a soft mask of a grey shading.
#
#   make-commented-pdf.py [--pages N] [--soft-mask] SOURCE OUTPUT
import argparse
import re
import subprocess

import pikepdf
from pikepdf import Array, Dictionary, Name


def text_lines(source, page_number):
    """Bounding boxes of the page's text lines, in pdftotext's top-down points."""
    layout = subprocess.run(["pdftotext", "-bbox-layout", "-f", str(page_number), "-l", str(page_number), source, "-"],
                            capture_output=True, text=True, check=False).stdout
    pattern = r'<line xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)"'
    return [tuple(float(v) for v in match) for match in re.findall(pattern, layout)]


def form(pdf, bbox, content, resources=None, group=None):
    stream = pikepdf.Stream(pdf, content.encode("latin-1"))
    stream.Type = Name.XObject
    stream.Subtype = Name.Form
    stream.BBox = Array(bbox)
    stream.Resources = resources if resources is not None else Dictionary()
    if group is not None:
        stream.Group = group
    return pdf.make_indirect(stream)


def annotation(pdf, page, subtype, rect, appearance, **extra):
    annot = Dictionary(Type=Name.Annot, Subtype=Name("/" + subtype), Rect=Array(rect), F=4, AP=Dictionary(N=appearance), **extra)
    if Name.Annots not in page.obj:
        page.obj.Annots = Array()
    page.obj.Annots.append(pdf.make_indirect(annot))


def highlight(pdf, page, x0, y0, x1, y1):
    width, height = x1 - x0, y1 - y0
    resources = Dictionary(ExtGState=Dictionary(H=Dictionary(Type=Name.ExtGState, BM=Name.Multiply, ca=1, CA=1)))
    appearance = form(pdf, [0, 0, width, height], f"/H gs 1 0.92 0.23 rg 0 0 {width:.2f} {height:.2f} re f", resources)
    appearance.Matrix = Array([1, 0, 0, 1, 0, 0])
    annotation(pdf, page, "Highlight", [x0, y0, x1, y1], appearance,
               QuadPoints=Array([x0, y1, x1, y1, x0, y0, x1, y0]), C=Array([1, 0.92, 0.23]))


def see_through_rectangle(pdf, page, x0, y0, x1, y1):
    width, height = x1 - x0, y1 - y0
    resources = Dictionary(ExtGState=Dictionary(G=Dictionary(Type=Name.ExtGState, ca=0.5, CA=0.5)))
    appearance = form(pdf, [0, 0, width, height], f"/G gs 4 w 0.8 0 0 RG 0.2 0.4 1 rg 2 2 {width - 4:.2f} {height - 4:.2f} re B", resources)
    annotation(pdf, page, "Square", [x0, y0, x1, y1], appearance, CA=0.5, C=Array([0.8, 0, 0]), IC=Array([0.2, 0.4, 1]))


def see_through_group(pdf, page, x0, y0, x1, y1):
    width, height = x1 - x0, y1 - y0
    inner = form(pdf, [0, 0, width, height],
                 f"0 0.6 0 rg 0 0 {width * 0.6:.2f} {height:.2f} re f 0.9 0.5 0 rg {width * 0.4:.2f} 0 {width * 0.6:.2f} {height:.2f} re f",
                 group=Dictionary(S=Name.Transparency))
    resources = Dictionary(ExtGState=Dictionary(G=Dictionary(Type=Name.ExtGState, ca=0.4, CA=0.4)), XObject=Dictionary(Fx=inner))
    appearance = form(pdf, [0, 0, width, height], "/G gs /Fx Do", resources)
    annotation(pdf, page, "Square", [x0, y0, x1, y1], appearance, C=Array([0, 0.6, 0]))


def soft_masked(pdf, page, x0, y0, x1, y1):
    width, height = x1 - x0, y1 - y0
    shading = Dictionary(ShadingType=2, ColorSpace=Name.DeviceGray, Coords=Array([0, 0, width, 0]), Extend=Array([True, True]),
                         Function=Dictionary(FunctionType=2, Domain=Array([0, 1]), C0=Array([1]), C1=Array([0]), N=1))
    mask = form(pdf, [0, 0, width, height], "/Sh sh", Dictionary(Shading=Dictionary(Sh=shading)),
                group=Dictionary(S=Name.Transparency, CS=Name.DeviceGray))
    state = Dictionary(Type=Name.ExtGState, SMask=Dictionary(Type=Name.Mask, S=Name.Luminosity, G=mask))
    appearance = form(pdf, [0, 0, width, height], f"/M gs 0.6 0 0.6 rg 0 0 {width:.2f} {height:.2f} re f",
                      Dictionary(ExtGState=Dictionary(M=state)))
    annotation(pdf, page, "Square", [x0, y0, x1, y1], appearance, C=Array([0.6, 0, 0.6]))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pages", type=int, default=3)
    parser.add_argument("--soft-mask", action="store_true")
    parser.add_argument("source")
    parser.add_argument("output")
    arguments = parser.parse_args()

    pdf = pikepdf.open(arguments.source)
    for index, page in enumerate(pdf.pages[: arguments.pages]):
        box = [float(v) for v in page.mediabox]
        top = box[3]
        lines = [line for line in text_lines(arguments.source, index + 1) if line[2] - line[0] > 40]
        # Every third line is highlighted, as a reader marks a page.
        for x0, y0, x1, y1 in lines[::3][:8]:
            highlight(pdf, page, x0 - 1, top - y1 - 1, x1 + 1, top - y0 + 1)
        left = box[0] + 40
        see_through_rectangle(pdf, page, left, box[1] + 40, left + 150, box[1] + 130)
        see_through_group(pdf, page, left + 170, box[1] + 40, left + 320, box[1] + 130)
        if arguments.soft_mask:
            soft_masked(pdf, page, left + 340, box[1] + 40, left + 480, box[1] + 130)
    pdf.save(arguments.output)


if __name__ == "__main__":
    main()
