// Writing documents: full files, safe writes and incremental updates.
#include "pdfdocumentwriter.h"

#include <QtCore/QIODevice>

namespace pdf
{

PDFOperationResult PDFDocumentWriter::write(const QString& fileName, const PDFDocument* document, bool safeWrite)
{
    return PDFOperationResult::failure(QStringLiteral("Writing documents is not available yet."));
}

PDFOperationResult PDFDocumentWriter::write(QIODevice* device, const PDFDocument* document)
{
    return PDFOperationResult::failure(QStringLiteral("Writing documents is not available yet."));
}

PDFOperationResult PDFDocumentWriter::writeIncrementalUpdate(const QString& fileName, const QByteArray& originalBytes, const PDFDocument* document)
{
    return PDFOperationResult::failure(QStringLiteral("Writing documents is not available yet."));
}

PDFOperationResult PDFDocumentWriter::createIncrementalUpdate(const QByteArray& originalBytes, const PDFDocument* document, QByteArray* result)
{
    return PDFOperationResult::failure(QStringLiteral("Writing documents is not available yet."));
}

qint64 PDFDocumentWriter::getDocumentFileSize(const PDFDocument* document)
{
    return -1;
}

}   // namespace pdf
