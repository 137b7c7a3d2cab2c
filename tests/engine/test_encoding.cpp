// SPDX-License-Identifier: AGPL-3.0-or-later
// Text strings (PDFDocEncoding, UTF-16BE, UTF-8) and dates.
#include "pdfencoding.h"
#include "testutils.h"

#include <QtTest/QtTest>

using namespace pdf;

// Checks the conversion of PDF text strings and dates in both directions: bytes to QString and
// back, date text to QDateTime and back. The character table is compared with poppler's reading of
// a small generated PDF, so it does not rest on the tested code alone. The other tests are driven
// by tables that pair an input with its exact result, or with an invalid date where the parser has
// to refuse. The tests that write bytes or dates also read the result back, so reader and writer
// must agree. Test functions share no state and can run in any order.
class TestEncoding : public QObject
{
    Q_OBJECT

private slots:
    void docEncodingAgainstPoppler();
    // Qt Test pairs slots by name: textStrings_data() fills the table once, then textStrings()
    // runs for each of its rows. Renaming one slot of a pair without the other breaks the link.
    void textStrings_data();
    void textStrings();
    void toEncoding_data();
    void toEncoding();
    void dates_data();
    void dates();
    void dateToString_data();
    void dateToString();
};

void TestEncoding::docEncodingAgainstPoppler()
{
    if (!tarntest::hasProgram(QStringLiteral("pdfinfo")))
    {
        QSKIP("pdfinfo is not available");
    }
    // Every code with a character (0x18..0xFF except the three unassigned ones) as
    // a document title, read back by poppler as UTF-8.
    QByteArray codes;
    // The counter is an int because an 8-bit one would wrap before reaching 256. The range has 232
    // codes; without the three unassigned ones 229 remain.
    for (int c = 0x18; c < 256; ++c)
    {
        if (c != 0x7F && c != 0x9F && c != 0xAD)
        {
            codes.append(char(c));
        }
    }
    // Writing the title as a hex string spares any escaping of parentheses and backslashes among
    // the codes. The file has no cross-reference table, so the reader has to find the objects by
    // scanning for them.
    const QByteArray pdf = "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
                           "2 0 obj\n<< /Type /Pages /Kids [4 0 R] /Count 1 >>\nendobj\n"
                           "3 0 obj\n<< /Title <" + codes.toHex() + "> >>\nendobj\n"
                           "4 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>\nendobj\n"
                           "trailer\n<< /Root 1 0 R /Size 5 /Info 3 0 R >>\n%%EOF\n";
    const QString path = tarntest::makeScratchDir(QStringLiteral("encoding")) + QStringLiteral("/doc.pdf");
    QVERIFY(tarntest::writeFile(path, pdf));
    const auto result = tarntest::runProcess(QStringLiteral("pdfinfo"), { QStringLiteral("-enc"), QStringLiteral("UTF-8"), path });
    QCOMPARE(result.exitCode, 0);
    QString expected;
    // Codes start at 0x18, so the title holds no line feed and stays on one line. Cutting six
    // characters removes "Title:", and trimming removes the padding; the title's own ends are not
    // white space (0x18 is a breve, 0xFF is ÿ).
    for (const QString& line : QString::fromUtf8(result.standardOutput).split(QLatin1Char('\n')))
    {
        if (line.startsWith(QStringLiteral("Title:")))
        {
            expected = line.mid(6).trimmed();
        }
    }
    // Has to come before the loop, which indexes expected by code position. The sizes are
    // comparable because each of these characters is a single UTF-16 unit.
    QCOMPARE(expected.size(), codes.size());
    const QString actual = PDFEncoding::convertTextString(codes);
    for (qsizetype i = 0; i < codes.size(); ++i)
    {
        // The cast to uchar keeps codes from 0x80 up from being printed as negative numbers where
        // char is signed.
        QVERIFY2(actual[i] == expected[i], qPrintable(QStringLiteral("code %1: %2 instead of %3")
                                                          .arg(uchar(codes[i]), 2, 16)
                                                          .arg(actual[i].unicode(), 4, 16)
                                                          .arg(expected[i].unicode(), 4, 16)));
    }
    // Every such character goes back to its code.
    QCOMPARE(PDFEncoding::convertToEncoding(actual).toHex(), codes.toHex());
}

void TestEncoding::textStrings_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QByteArray() << QString();
    QTest::newRow("ascii") << QByteArray("Hello (world)") << QStringLiteral("Hello (world)");
    // In PDFDocEncoding these codes differ from Latin-1: 0x80 is the bullet, 0x84 the em dash,
    // 0x92 the trademark sign and 0xA0 the euro.
    QTest::newRow("doc encoding specials") << QByteArray("\x80\x84\x92\xA0", 4) << QStringLiteral(u"\u2022\u2014\u2122\u20AC");
    QTest::newRow("latin-1 range") << QByteArray("\xE4\xF6\xFC\xDF", 4) << QStringLiteral(u"äöüß");
    // The explicit length is required: without it QByteArray would stop at the first zero byte,
    // right after the byte-order mark.
    QTest::newRow("utf-16be") << QByteArray("\xFE\xFF\x00\x48\x00\xE9\x4E\x2D", 8) << QStringLiteral(u"Hé中");
    // D83D DE00 is a surrogate pair: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    QTest::newRow("utf-16be surrogates") << QByteArray("\xFE\xFF\xD8\x3D\xDE\x00", 6) << QStringLiteral(u"\U0001F600");
    QTest::newRow("utf-16be bom only") << QByteArray("\xFE\xFF", 2) << QString();
    // The last byte has no partner. It must show up as U+FFFD rather than be dropped or read past
    // the end.
    QTest::newRow("utf-16be odd length") << QByteArray("\xFE\xFF\x00\x41\x00", 5) << QStringLiteral(u"A\uFFFD");
    // A language code stands between two U+001B characters. Both marks and the "en" between them
    // must vanish, leaving "Hi".
    QTest::newRow("utf-16be language mark") << QByteArray("\xFE\xFF\x00\x1B\x00\x65\x00\x6E\x00\x1B\x00\x48\x00\x69", 14) << QStringLiteral("Hi");
    QTest::newRow("utf-16le bom") << QByteArray("\xFF\xFE\x48\x00\x69\x00", 6) << QStringLiteral("Hi");
    QTest::newRow("utf-8") << QByteArray("\xEF\xBB\xBF\x48\xC3\xA9\xE4\xB8\xAD", 9) << QStringLiteral(u"Hé中");
    QTest::newRow("utf-8 bom only") << QByteArray("\xEF\xBB\xBF", 3) << QString();
}

void TestEncoding::textStrings()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(PDFEncoding::convertTextString(bytes), text);
}

void TestEncoding::toEncoding_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    // Says whether each character has a code in PDFDocEncoding, which is not the same as the bytes
    // being written in it: the byte-order mark row has true here but UTF-16BE bytes.
    QTest::addColumn<bool>("docEncoding");
    QTest::newRow("empty") << QString() << QByteArray() << true;
    QTest::newRow("ascii") << QStringLiteral("Report 2024") << QByteArray("Report 2024") << true;
    QTest::newRow("euro and dashes") << QStringLiteral(u"5 € – “x”") << QByteArray("5 \xA0 \x85 \x8Dx\x8E", 9) << true;
    // The literal is split before "e" because e is a hex digit and would otherwise become part of
    // the \xDF escape.
    QTest::newRow("latin-1") << QStringLiteral(u"Grüße") << QByteArray("Gr\xFC\xDF" "e", 5) << true;
    QTest::newRow("cjk") << QStringLiteral(u"中文") << QByteArray("\xFE\xFF\x4E\x2D\x65\x87", 6) << false;
    QTest::newRow("emoji") << QStringLiteral(u"\U0001F600") << QByteArray("\xFE\xFF\xD8\x3D\xDE\x00", 6) << false;
    // One character without a code moves the whole string to UTF-16BE, so the plain "a" becomes 00
    // 61 as well.
    QTest::newRow("mixed") << QStringLiteral(u"aЖ") << QByteArray("\xFE\xFF\x00\x61\x04\x16", 6) << false;
    // "þÿ" in PDFDocEncoding would be read back as a byte-order mark.
    QTest::newRow("looks like a bom") << QStringLiteral(u"þÿ") << QByteArray("\xFE\xFF\x00\xFE\x00\xFF", 6) << true;
    // Code 0x9F is unassigned, so U+009F must not be written as that single byte; it goes out as
    // 00 9F after the byte-order mark.
    QTest::newRow("unassigned U+009F") << QStringLiteral(u"\u009F") << QByteArray("\xFE\xFF\x00\x9F", 4) << false;
}

void TestEncoding::toEncoding()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, docEncoding);
    QCOMPARE(PDFEncoding::canConvertToPDFDocEncoding(text), docEncoding);
    QCOMPARE(PDFEncoding::convertToEncoding(text).toHex(), bytes.toHex());
    // Whichever encoding was picked, reading the bytes back has to give the same text.
    QCOMPARE(PDFEncoding::convertTextString(PDFEncoding::convertToEncoding(text)), text);
}

void TestEncoding::dates_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QDateTime>("expected");

    const QDateTime invalid;
    auto utc = [](int y, int mo, int d, int h, int mi, int s) { return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC); };
    auto offset = [](int y, int mo, int d, int h, int mi, int s, int seconds) {
        return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::OffsetFromUTC, seconds);
    };
    // Without a zone the date counts as local time, so the expected instant follows the time zone
    // of the machine running the test.
    auto local = [](int y, int mo, int d, int h, int mi, int s) { return QDateTime(QDate(y, mo, d), QTime(h, mi, s)); };

    QTest::newRow("full positive") << QByteArray("D:20240315143005+01'00'") << offset(2024, 3, 15, 14, 30, 5, 3600);
    // The sign covers hours and minutes together: -(5 * 3600 + 1800) = -19800 seconds, not -5
    // hours plus 30 minutes.
    QTest::newRow("full negative half hour") << QByteArray("D:20240315143005-05'30'") << offset(2024, 3, 15, 14, 30, 5, -(5 * 3600 + 1800));
    QTest::newRow("Z") << QByteArray("D:20240315143005Z") << utc(2024, 3, 15, 14, 30, 5);
    QTest::newRow("Z with zero offset") << QByteArray("D:20240315143005Z00'00'") << utc(2024, 3, 15, 14, 30, 5);
    QTest::newRow("no apostrophes") << QByteArray("D:20240315143005+0100") << offset(2024, 3, 15, 14, 30, 5, 3600);
    QTest::newRow("no closing apostrophe") << QByteArray("D:20240315143005+01'00") << offset(2024, 3, 15, 14, 30, 5, 3600);
    QTest::newRow("offset hours only") << QByteArray("D:20240315143005+02") << offset(2024, 3, 15, 14, 30, 5, 7200);
    QTest::newRow("offset hours apostrophe") << QByteArray("D:20240315143005+02'") << offset(2024, 3, 15, 14, 30, 5, 7200);
    QTest::newRow("sign only") << QByteArray("D:20240315143005+") << offset(2024, 3, 15, 14, 30, 5, 0);
    QTest::newRow("no zone") << QByteArray("D:20240315143005") << local(2024, 3, 15, 14, 30, 5);
    QTest::newRow("no prefix") << QByteArray("20240315143005Z") << utc(2024, 3, 15, 14, 30, 5);
    // Without "D:" a bare year or day is refused, although the same digits are accepted with the
    // prefix; the full form above passes without it.
    QTest::newRow("no prefix, year only") << QByteArray("2024") << invalid;
    QTest::newRow("no prefix, date only") << QByteArray("20240315") << invalid;
    // Parts left out take their lowest value: month and day become 1, the time becomes 00:00:00.
    QTest::newRow("year only") << QByteArray("D:2024") << local(2024, 1, 1, 0, 0, 0);
    QTest::newRow("year and month") << QByteArray("D:202407") << local(2024, 7, 1, 0, 0, 0);
    QTest::newRow("to the day") << QByteArray("D:20240709") << local(2024, 7, 9, 0, 0, 0);
    QTest::newRow("to the hour") << QByteArray("D:2024070911") << local(2024, 7, 9, 11, 0, 0);
    QTest::newRow("to the minute with zone") << QByteArray("D:202407091122Z") << utc(2024, 7, 9, 11, 22, 0);
    QTest::newRow("leap day") << QByteArray("D:20240229") << local(2024, 2, 29, 0, 0, 0);
    // The length 18 counts the prefix (2), the digits (14), the Z and the zero byte, which a plain
    // literal would lose.
    QTest::newRow("trailing nul") << QByteArray("D:20240315143005Z\0", 18) << utc(2024, 3, 15, 14, 30, 5);

    QTest::newRow("empty") << QByteArray() << invalid;
    QTest::newRow("prefix only") << QByteArray("D:") << invalid;
    QTest::newRow("garbage") << QByteArray("yesterday") << invalid;
    QTest::newRow("short year") << QByteArray("D:24") << invalid;
    // Seven digits leave a day of one digit; fields after the year need two.
    QTest::newRow("odd digit count") << QByteArray("D:2024031") << invalid;
    QTest::newRow("month 13") << QByteArray("D:20241301") << invalid;
    QTest::newRow("month 00") << QByteArray("D:20240001") << invalid;
    QTest::newRow("february 30") << QByteArray("D:20240230") << invalid;
    QTest::newRow("not a leap year") << QByteArray("D:20230229") << invalid;
    QTest::newRow("hour 24") << QByteArray("D:20240315240000") << invalid;
    QTest::newRow("minute 60") << QByteArray("D:20240315236000") << invalid;
    QTest::newRow("offset hour 25") << QByteArray("D:20240315143005+25'00'") << invalid;
    QTest::newRow("offset minute 75") << QByteArray("D:20240315143005+01'75'") << invalid;
    QTest::newRow("bad zone letter") << QByteArray("D:20240315143005X") << invalid;
    QTest::newRow("trailing garbage") << QByteArray("D:20240315143005+01'00'xyz") << invalid;
    QTest::newRow("letters in time") << QByteArray("D:2024031514a005") << invalid;
}

void TestEncoding::dates()
{
    QFETCH(QByteArray, text);
    QFETCH(QDateTime, expected);
    const QDateTime actual = PDFEncoding::convertToDateTime(text);
    // Validity is compared for every row; rows expecting a refusal end here, as an invalid date
    // has no value to compare.
    QCOMPARE(actual.isValid(), expected.isValid());
    if (expected.isValid())
    {
        QCOMPARE(actual, expected);
        // QDateTime equality compares instants, so 14:30:05+01:00 equals 13:30:05Z. The offset
        // needs its own check to prove that the zone was kept.
        QCOMPARE(actual.offsetFromUtc(), expected.offsetFromUtc());
    }
}

void TestEncoding::dateToString_data()
{
    QTest::addColumn<QDateTime>("dateTime");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("utc") << QDateTime(QDate(2024, 3, 15), QTime(14, 30, 5), Qt::UTC) << QByteArray("D:20240315143005Z");
    QTest::newRow("plus one") << QDateTime(QDate(2024, 3, 15), QTime(14, 30, 5), Qt::OffsetFromUTC, 3600) << QByteArray("D:20240315143005+01'00'");
    QTest::newRow("minus five thirty") << QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59), Qt::OffsetFromUTC, -19800)
                                       << QByteArray("D:19991231235959-05'30'");
    // Qt keeps a zero offset as UTC, written as Z.
    QTest::newRow("zero offset") << QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::OffsetFromUTC, 0) << QByteArray("D:20240102030405Z");
    QTest::newRow("invalid") << QDateTime() << QByteArray();
}

void TestEncoding::dateToString()
{
    QFETCH(QDateTime, dateTime);
    QFETCH(QByteArray, text);
    QCOMPARE(PDFEncoding::convertDateTimeToString(dateTime), text);
    if (dateTime.isValid())
    {
        QCOMPARE(PDFEncoding::convertToDateTime(text), dateTime);
    }
    // Local time keeps its instant through a round trip.
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime back = PDFEncoding::convertToDateTime(PDFEncoding::convertDateTimeToString(now));
    // Compared in whole seconds because the date text has no field for the milliseconds that the
    // current time carries.
    QCOMPARE(back.toSecsSinceEpoch(), now.toSecsSinceEpoch());
}

// Creates a main() with a QCoreApplication, so no display is needed. The .moc include after it
// supplies the meta-object code of a Q_OBJECT class declared in a source file.
QTEST_GUILESS_MAIN(TestEncoding)
#include "test_encoding.moc"
