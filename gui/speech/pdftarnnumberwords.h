// SPDX-License-Identifier: AGPL-3.0-or-later
// Whole numbers written out as English words (US usage, no "and" after hundred) for the read-aloud text.
#pragma once

#include <QtCore/QString>
#include <QtCore/QtGlobal>

namespace pdfviewer
{

class PDFTarnNumberWords
{
public:
    // 'one hundred five', 'twenty-one', 'minus five'.
    static QString cardinal(qint64 value);
    // 'fourth', 'twenty-first', 'one hundredth'.
    static QString ordinal(qint64 value);
    // 'nineteen oh five', 'twenty twenty-four', but 'two thousand seven'.
    static QString year(qint64 value);
};

}   // namespace pdfviewer
