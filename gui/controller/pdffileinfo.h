// SPDX-License-Identifier: AGPL-3.0-or-later
// File facts of the document of a tab: where it came from, its size and times.
#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QString>

namespace pdfviewer
{

struct PDFFileInfo
{
    QString originalFileName;   // as given to open or save; empty without a file
    QString absoluteFilePath;
    QString fileName;
    QString path;
    qint64 fileSize = 0;
    bool writable = false;
    QDateTime creationTime;
    QDateTime lastModifiedTime;
    QDateTime lastReadTime;
};

}   // namespace pdfviewer
