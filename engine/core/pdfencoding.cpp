#include "pdfencoding.h"

namespace pdf
{

QString PDFEncoding::convertTextString(const QByteArray& stream) { return QString::fromLatin1(stream); }
QByteArray PDFEncoding::convertToEncoding(const QString& text) { return text.toLatin1(); }
bool PDFEncoding::canConvertToPDFDocEncoding(const QString& text) { return false; }
QDateTime PDFEncoding::convertToDateTime(const QByteArray& data) { return QDateTime(); }
QByteArray PDFEncoding::convertDateTimeToString(const QDateTime& dateTime) { return QByteArray(); }

}   // namespace pdf
