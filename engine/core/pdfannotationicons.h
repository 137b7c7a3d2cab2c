// Looks of the standard annotation icons: sticky-note symbols and the display texts of the standard stamps.
#pragma once

#include "pdfglobal.h"

#include <QtCore/QSize>
#include <QtCore/QString>
#include <QtGui/QIcon>

namespace pdf
{

class VANTORCORE_EXPORT PDFTextAnnotation
{
public:
    // The symbol of a sticky note with the given icon name ("Comment", "Help", "Insert", "Key",
    // "NewParagraph", "Note", "Paragraph"); an unknown name gives the "Note" symbol. An invalid
    // size gives a 24 x 24 icon.
    static QIcon createIcon(const QString& iconName, QSize size);
};

class VANTORCORE_EXPORT PDFStampAnnotation
{
public:
    static constexpr int StandardStampCount = 14;

    // Text of standard stamp 0 ... 13 (alphabetical order of their names in the file format):
    // readable ("For Public Release") or as the name stored in files ("ForPublicRelease").
    // An index out of range gives an empty text.
    static QString getText(int stamp, bool userReadable);
};

}   // namespace pdf
