// SPDX-License-Identifier: AGPL-3.0-or-later
// Looks of the standard annotation icons: sticky-note symbols and the display texts of the standard stamps.
#pragma once

// The functions are members of the annotation classes (PDFTextAnnotation::createIcon,
// PDFStampAnnotation::getText); their code is in pdfannotationicons.cpp.
#include "pdfannotation.h"
