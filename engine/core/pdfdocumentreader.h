// Reading PDF files into our object model (MuPDF parses, repairs and decrypts).
#pragma once

#include "pdfdocument.h"

namespace pdf
{

class PDFProgress;

class VANTORCORE_EXPORT PDFDocumentReader
{
public:
    enum class Result : uint32_t
    {
        OK = 0,
        Failed = 1,
        Cancelled = 2
    };

    // permissive: damaged files are repaired where possible instead of refused.
    // authorizeOwnerOnly: an encrypted document opens only with its owner password.
    PDFDocumentReader(PDFProgress* progress, PasswordCallback getPasswordCallback, bool permissive, bool authorizeOwnerOnly);

    PDFDocument readFromFile(const QString& fileName);
    PDFDocument readFromDevice(QIODevice* device);
    PDFDocument readFromBuffer(const QByteArray& buffer);

    Result getReadingResult() const { return m_result; }
    bool isSuccessfull() const { return m_result == Result::OK; }
    const QString& getErrorMessage() const { return m_errorMessage; }
    // Warnings about repaired damage (empty for a sound file).
    const QStringList& getWarnings() const { return m_warnings; }
    // The bytes of the file that was read.
    const QByteArray& getSource() const { return m_source; }

    // Content hash of file bytes (equal hash: same bytes).
    static QByteArray hash(const QByteArray& sourceData);

private:
    PDFProgress* m_progress = nullptr;
    PasswordCallback m_getPasswordCallback;
    bool m_permissive = true;
    bool m_authorizeOwnerOnly = false;
    Result m_result = Result::OK;
    QString m_errorMessage;
    QStringList m_warnings;
    QByteArray m_source;
};

}   // namespace pdf
