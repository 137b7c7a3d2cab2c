// SPDX-License-Identifier: AGPL-3.0-or-later
// Small helpers shared by the engine's OpenSSL code.
#pragma once

#include <QtCore/QDateTime>

#include <openssl/asn1.h>

#include <ctime>
#include <functional>

typedef struct PKCS12_st PKCS12;
typedef struct evp_md_st EVP_MD;

namespace pdf
{

// An ASN.1 UTCTime or GeneralizedTime as a UTC date; invalid for none or a damaged one.
inline QDateTime asn1TimeToDateTime(const ASN1_TIME* time)
{
    struct tm value = {};
    if (!time || ASN1_TIME_to_tm(time, &value) != 1)
    {
        return QDateTime();
    }
    return QDateTime(QDate(value.tm_year + 1900, value.tm_mon + 1, value.tm_mday), QTime(value.tm_hour, value.tm_min, value.tm_sec), Qt::UTC);
}

// The hash of data; throws PDFException when OpenSSL fails.
QByteArray opensslDigest(const EVP_MD* md, const QByteArray& data);

enum class PKCS12Unlock
{
    Unlocked,
    Cancelled,
    WrongPassword
};

// Finds the password of PKCS#12 data: none, the empty one, or one the callback
// gives (asked again after a wrong one, a few times at most). On success the
// password's UTF-8 bytes are in *password; the caller wipes them after use.
PKCS12Unlock unlockPKCS12(PKCS12* p12, const std::function<QString(bool*)>& passwordCallback, QByteArray* password);

// Overwrites the bytes of a password before they are freed.
inline void wipePassword(QByteArray& bytes)
{
    bytes.fill('\0');
    bytes.clear();
}

}   // namespace pdf
