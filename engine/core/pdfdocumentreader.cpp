// Reading PDF files: MuPDF parses (and repairs and decrypts), we convert.
#include "pdfdocumentreader.h"
#include "pdfprogress.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QFile>
#include <QtCore/QIODevice>

namespace pdf
{

PDFDocumentReader::PDFDocumentReader(PDFProgress* progress, PasswordCallback getPasswordCallback, bool permissive, bool authorizeOwnerOnly)
    : m_progress(progress), m_getPasswordCallback(std::move(getPasswordCallback)), m_permissive(permissive), m_authorizeOwnerOnly(authorizeOwnerOnly)
{
}

PDFDocument PDFDocumentReader::readFromFile(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
    {
        m_result = Result::Failed;
        m_errorMessage = file.errorString();
        return PDFDocument();
    }
    return readFromDevice(&file);
}

PDFDocument PDFDocumentReader::readFromDevice(QIODevice* device)
{
    return readFromBuffer(device ? device->readAll() : QByteArray());
}

PDFDocument PDFDocumentReader::readFromBuffer(const QByteArray& buffer)
{
    m_source = buffer;
    m_warnings.clear();
    m_result = Result::Failed;
    m_errorMessage = QStringLiteral("Reading documents is not available yet.");
    return PDFDocument();
}

QByteArray PDFDocumentReader::hash(const QByteArray& sourceData)
{
    return QCryptographicHash::hash(sourceData, QCryptographicHash::Sha256);
}

}   // namespace pdf
