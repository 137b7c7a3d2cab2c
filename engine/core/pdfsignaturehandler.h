// SPDX-License-Identifier: AGPL-3.0-or-later
// Verification of the digital signatures and document time stamps of a form.
#pragma once

#include "pdfcertificatestore.h"
#include "pdfobject.h"

#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <vector>

namespace pdf
{

class PDFForm;
class PDFObjectStorage;

// The outcome of checking one signed field, as the view and the side bar show it.
class VANTORCORE_EXPORT PDFSignatureVerificationResult
{
public:
    enum class Type
    {
        Invalid = 0,
        Signature = 1,
        Timestamp = 2
    };

    enum VerificationFlag : uint32_t
    {
        None = 0x00000000,
        OK = 0x00000001,               // signature and certificate verified, no error
        Certificate_OK = 0x00000002,
        Signature_OK = 0x00000004,

        Error_Generic = 0x00000008,
        Error_NoHandler = 0x00000010,  // unknown /Filter or /SubFilter
        Error_Signature_ByteRange = 0x00000020,
        Error_Signature_NoData = 0x00000040,  // no or unreadable CMS in /Contents
        Error_Signature_Invalid = 0x00000080,
        Error_Signature_DigestFailure = 0x00000100,
        Error_Certificate_Missing = 0x00000200,
        Error_Certificate_Invalid = 0x00000400,
        Error_Certificate_Expired = 0x00000800,
        Error_Certificate_NotTrusted = 0x00001000,
        Error_Certificate_SelfSigned = 0x00002000,
        Error_Certificate_Revoked = 0x00004000,

        // Warnings lie in WarningMask; they leave OK set.
        Warning_Signature_NotCoveredBytes = 0x00200000,  // bytes after the signed range: changed after signing
        Warning_Certificate_NoTimestampUsage = 0x00400000,
    };

    static constexpr uint32_t WarningMask = 0x2be00000;

    Type getType() const { return m_type; }
    uint32_t getFlags() const { return m_flags; }
    bool hasFlag(uint32_t flag) const { return (m_flags & flag) == flag; }
    bool isValid() const { return hasFlag(OK); }
    bool hasWarning() const { return (m_flags & WarningMask) != 0; }

    PDFObjectReference getSignatureFieldReference() const { return m_signatureFieldReference; }
    const QString& getSignatureFieldQualifiedName() const { return m_signatureFieldQualifiedName; }
    const std::vector<PDFCertificateInfo>& getCertificateInfos() const { return m_certificateInfos; }
    const QStringList& getErrors() const { return m_errors; }
    const QStringList& getWarnings() const { return m_warnings; }
    const QStringList& getHashAlgorithms() const { return m_hashAlgorithms; }
    QDateTime getSignatureDate() const { return m_signatureDate; }
    QDateTime getTimestampDate() const { return m_timestampDate; }
    // Below 1 for an ordinary signature; 1, 2 or 3 is the /DocMDP level of a certification.
    int getCertificationPermission() const { return m_certificationPermission; }
    const QString& getReason() const { return m_reason; }
    const QString& getLocation() const { return m_location; }
    const QString& getContactInfo() const { return m_contactInfo; }
    // Several lines: a heading, then one line per signed byte range.
    const QString& getSigningRecord() const { return m_signingRecord; }

    void setType(Type type) { m_type = type; }
    void addFlag(uint32_t flag) { m_flags |= flag; }
    void setFlags(uint32_t flags) { m_flags = flags; }
    void setSignatureFieldReference(PDFObjectReference reference) { m_signatureFieldReference = reference; }
    void setSignatureFieldQualifiedName(QString name) { m_signatureFieldQualifiedName = std::move(name); }
    void setCertificateInfos(std::vector<PDFCertificateInfo> infos) { m_certificateInfos = std::move(infos); }
    void addError(uint32_t flag, QString text);
    void addWarning(uint32_t flag, QString text);
    void addHashAlgorithm(QString name);
    void setSignatureDate(QDateTime date) { m_signatureDate = std::move(date); }
    void setTimestampDate(QDateTime date) { m_timestampDate = std::move(date); }
    void setCertificationPermission(int permission) { m_certificationPermission = permission; }
    void setReason(QString text) { m_reason = std::move(text); }
    void setLocation(QString text) { m_location = std::move(text); }
    void setContactInfo(QString text) { m_contactInfo = std::move(text); }
    void setSigningRecord(QString text) { m_signingRecord = std::move(text); }

    // Sets OK when the signature and its certificate are valid and nothing failed.
    void validate();

private:
    Type m_type = Type::Invalid;
    uint32_t m_flags = None;
    PDFObjectReference m_signatureFieldReference;
    QString m_signatureFieldQualifiedName;
    std::vector<PDFCertificateInfo> m_certificateInfos;
    QStringList m_errors;
    QStringList m_warnings;
    QStringList m_hashAlgorithms;
    QDateTime m_signatureDate;
    QDateTime m_timestampDate;
    int m_certificationPermission = 0;
    QString m_reason;
    QString m_location;
    QString m_contactInfo;
    QString m_signingRecord;
};

using PDFSignatureVerificationResults = std::vector<PDFSignatureVerificationResult>;

class VANTORCORE_EXPORT PDFSignatureHandler
{
public:
    struct Parameters
    {
        // The caller's copy: verification runs on a reading thread.
        PDFCertificateStore store;
        // The objects of the document (resolves the signature dictionaries) and its
        // /DSS, whose certificates may complete a chain but are never trusted.
        const PDFObjectStorage* storage = nullptr;
        PDFObject dss;
        bool enableVerification = true;
        bool ignoreExpirationDate = false;
        bool useSystemCertificateStore = true;
    };

    // One result per signed field (unsigned fields give none); a damaged
    // signature is a result with its error, never an exception.
    static PDFSignatureVerificationResults verifySignatures(const PDFForm& form, const QByteArray& sourceData, const Parameters& parameters);
};

}   // namespace pdf
