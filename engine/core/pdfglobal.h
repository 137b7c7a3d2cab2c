// SPDX-License-Identifier: AGPL-3.0-or-later
// Common types of the engine layer: integers, exceptions and operation results.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QMetaType>
#include <QtCore/QString>

#include <cstdint>
#include <exception>

#if defined(VANTORLIBCORE_BUILD)
#define VANTORCORE_EXPORT Q_DECL_EXPORT
#else
#define VANTORCORE_EXPORT Q_DECL_IMPORT
#endif

namespace pdf
{

// Page indices, object numbers and counts are signed 64-bit values (long on Linux).
using PDFInteger = int64_t;
using PDFReal = double;

// Engine failures that a caller may show to the user carry a readable message.
class VANTORCORE_EXPORT PDFException : public std::exception
{
public:
    explicit PDFException(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) { }

    const QString& getMessage() const { return m_message; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// Success flag and error text of an engine operation; the text is empty on success.
class VANTORCORE_EXPORT PDFOperationResult
{
public:
    PDFOperationResult() = default;
    PDFOperationResult(bool success) : m_success(success) { }
    PDFOperationResult(QString errorMessage) : m_success(false), m_errorMessage(std::move(errorMessage)) { }
    PDFOperationResult(const char* errorMessage) : PDFOperationResult(QString::fromUtf8(errorMessage)) { }

    static PDFOperationResult success() { return PDFOperationResult(true); }
    static PDFOperationResult failure(QString message) { return PDFOperationResult(std::move(message)); }

    bool isSuccess() const { return m_success; }
    bool isFailure() const { return !m_success; }
    explicit operator bool() const { return m_success; }
    const QString& getErrorMessage() const { return m_errorMessage; }

private:
    bool m_success = true;
    QString m_errorMessage;
};

// Version of the PDF format, "1.7" or "2.0".
struct PDFVersion
{
    constexpr PDFVersion() = default;
    constexpr PDFVersion(int majorVersion, int minorVersion) : major(majorVersion), minor(minorVersion) { }

    int major = 1;
    int minor = 7;

    bool isValid() const { return major >= 1; }
    QByteArray toByteArray() const { return QByteArray::number(major) + '.' + QByteArray::number(minor); }
    static PDFVersion fromByteArray(const QByteArray& text);

    auto operator<=>(const PDFVersion&) const = default;
};

inline PDFVersion PDFVersion::fromByteArray(const QByteArray& text)
{
    const int dot = text.indexOf('.');
    if (dot <= 0)
    {
        return PDFVersion();
    }
    bool okMajor = false;
    bool okMinor = false;
    const int majorVersion = text.left(dot).trimmed().toInt(&okMajor);
    const int minorVersion = text.mid(dot + 1).trimmed().left(1).toInt(&okMinor);
    if (!okMajor || !okMinor || majorVersion < 1 || majorVersion > 2)
    {
        return PDFVersion();
    }
    return PDFVersion(majorVersion, minorVersion);
}

}   // namespace pdf

Q_DECLARE_METATYPE(pdf::PDFInteger)
