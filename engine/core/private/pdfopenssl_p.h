// SPDX-License-Identifier: AGPL-3.0-or-later
// Small helpers shared by the engine's OpenSSL code.
#pragma once

#include <QtCore/QDateTime>

#include <openssl/asn1.h>

#include <ctime>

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

}   // namespace pdf
