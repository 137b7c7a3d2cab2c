// SPDX-License-Identifier: AGPL-3.0-or-later
// Turning SANE frames into images, with a scripted reader in place of a device.
#include "sanescannerbackend.h"

#include <QtTest/QtTest>

using namespace pdfplugin;

namespace
{

// Hands out its data in chunks, then ends with endStatus (EOF, or GOOD with
// zero bytes, or a failure).
struct ScriptedFrame
{
    // The script for one frame. reader() hands these bytes out in order and never changes them, so
    // a test can compare position with their size afterwards.
    QByteArray data;
    // The default is far above the size of the data used here, so a test that leaves it alone gets
    // as many bytes per call as its buffer takes.
    int chunk = 1 << 30;
    SANE_Status endStatus = SANE_STATUS_EOF;
    // Index of the next byte to hand out. It outlives the reader call, which is how
    // surplusDataIsDrained() can tell that nothing was left unread.
    qsizetype position = 0;
    // The biggest buffer size asked for so far, kept so that tests can check the limits on a
    // single read.
    SANE_Int largestRequest = 0;
    int calls = 0;

    // The returned function holds a pointer to this object, not a copy. The frame must therefore
    // stay alive and in place while the reader is in use, and its counters can be inspected once
    // the reading is over.
    SaneScannerBackend::FrameReader reader()
    {
        return [this](SANE_Byte* buffer, SANE_Int maxLength, SANE_Int* length) {
            ++calls;
            largestRequest = std::max(largestRequest, maxLength);
            // The smallest of three limits wins: the scripted chunk, the caller's buffer and what
            // is left. Eight bytes with a chunk of 3 come out as 3, 3 and 2 when the buffer is
            // large enough.
            const qsizetype count = std::min<qsizetype>({qsizetype(chunk), qsizetype(maxLength), data.size() - position});
            if (count <= 0)
            {
                *length = 0;
                // Reached once the data is used up, and again on further calls. With
                // SANE_STATUS_GOOD this becomes a successful read of zero bytes, which readFrame()
                // has to take as the end as well.
                return endStatus;
            }
            std::memcpy(buffer, data.constData() + position, size_t(count));
            position += count;
            *length = SANE_Int(count);
            // The last bytes are still reported as good. The end status comes in a call of its own
            // with length 0, so data and end never arrive together.
            return SANE_STATUS_GOOD;
        };
    }
};

// Fills in the values as given, without checking that they fit together. The rows rely on this to
// describe impossible frames, such as 10 grey pixels in 5 bytes.
SANE_Parameters parameters(SANE_Frame format, int depth, int pixelsPerLine, int bytesPerLine, int lines)
{
    SANE_Parameters result{};
    result.format = format;
    // Marks the frame as complete in itself, with no further colour frame to follow.
    result.last_frame = SANE_TRUE;
    result.depth = depth;
    result.pixels_per_line = pixelsPerLine;
    result.bytes_per_line = bytesPerLine;
    result.lines = lines;
    return result;
}

// Builds one line of a single colour for each entry of rowColours. bytesPerLine must be at least 3
// * pixels, or the writes below would leave the row.
QByteArray rgbRows(int pixels, int bytesPerLine, const QList<QRgb>& rowColours)
{
    QByteArray data;
    for (QRgb colour : rowColours)
    {
        // Starting from zeros gives the padding a known value. With 100 pixels and 304 bytes per
        // line, bytes 300 to 303 stay zero and must not show up in the image.
        QByteArray row(bytesPerLine, char(0x00));
        for (int x = 0; x < pixels; ++x)
        {
            row[3 * x] = char(qRed(colour));
            row[3 * x + 1] = char(qGreen(colour));
            row[3 * x + 2] = char(qBlue(colour));
        }
        data += row;
    }
    return data;
}

// Compared as whole strings with the message from readFrame(), so a change of wording there has to
// be made here too.
const QString SIZE_TEXT = QStringLiteral("The scanner did not report a valid image size.");
const QString FORMAT_TEXT = QStringLiteral("Unsupported SANE image format or bit depth.");

}   // namespace


class TestSaneFrames : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before frames(), pairing the two by name. The values of a row must follow
    // the order and types of the columns, which is why enum values are cast to int.
    void frames_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("depth");
        QTest::addColumn<int>("pixelsPerLine");
        QTest::addColumn<int>("bytesPerLine");
        QTest::addColumn<int>("lines");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("chunk");
        QTest::addColumn<int>("endStatus");
        // An invalid size, QSize(), marks a row that expects a null image; frames() then skips the
        // checks on format and pixels.
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("imageFormat");
        QTest::addColumn<QString>("error");
        // Pixels to check: x, y, expected colour.
        QTest::addColumn<QList<QPoint>>("points");
        // Runs parallel to points: colours[i] is expected at points[i], so both lists need the
        // same length.
        QTest::addColumn<QList<QRgb>>("colours");

        const QRgb white = qRgb(255, 255, 255);
        const QRgb black = qRgb(0, 0, 0);
        const QRgb red = qRgb(255, 0, 0);
        const QRgb blue = qRgb(0, 0, 255);
        const int grey8 = QImage::Format_Grayscale8;
        const int mono = QImage::Format_Mono;
        const int rgb = QImage::Format_RGB888;
        const int none = QImage::Format_Invalid;
        const int eof = SANE_STATUS_EOF;

        // The second chunk of 3 bytes crosses the line boundary at byte 4, so lines have to be put
        // together from partial reads. Pixel (3, 1) is byte 1 * 4 + 3 = 7, which is 0x70.
        QTest::newRow("grey complete")
            << int(SANE_FRAME_GRAY) << 8 << 4 << 4 << 2 << QByteArray("\x00\x10\x20\x30\x40\x50\x60\x70", 8) << 3 << eof
            << QSize(4, 2) << grey8 << QString()
            << QList<QPoint>{{0, 0}, {3, 1}} << QList<QRgb>{qRgb(0, 0, 0), qRgb(0x70, 0x70, 0x70)};
        // Two pixels in three bytes leave one padding byte, 0xff here. Pixel (0, 1) must come from
        // byte 3; taking the lines as packed would give 0xff instead of 0x30.
        QTest::newRow("grey padded lines are skipped")
            << int(SANE_FRAME_GRAY) << 8 << 2 << 3 << 2 << QByteArray("\x10\x20\xff\x30\x40\xff", 6) << 100 << eof
            << QSize(2, 2) << grey8 << QString()
            << QList<QPoint>{{0, 1}, {1, 1}} << QList<QRgb>{qRgb(0x30, 0x30, 0x30), qRgb(0x40, 0x40, 0x40)};
        // Four of the promised twelve bytes arrive. The image keeps its announced height, and the
        // two missing lines are white rather than black or left undefined.
        QTest::newRow("known size ends early: white rows")
            << int(SANE_FRAME_GRAY) << 8 << 4 << 4 << 3 << QByteArray(4, char(0x10)) << 100 << eof
            << QSize(4, 3) << grey8 << QString()
            << QList<QPoint>{{0, 0}, {0, 1}, {3, 2}} << QList<QRgb>{qRgb(0x10, 0x10, 0x10), white, white};
        QTest::newRow("known size ends with an empty read")
            << int(SANE_FRAME_GRAY) << 8 << 2 << 2 << 2 << QByteArray(2, char(0x00)) << 100 << int(SANE_STATUS_GOOD)
            << QSize(2, 2) << grey8 << QString()
            << QList<QPoint>{{0, 0}, {0, 1}} << QList<QRgb>{black, white};
        // In SANE's one-bit frames a set bit is black and the highest bit is the leftmost pixel,
        // so 0x80 darkens x = 0 alone.
        QTest::newRow("one bit is black on white")
            << int(SANE_FRAME_GRAY) << 1 << 8 << 1 << 1 << QByteArray("\x80", 1) << 100 << eof
            << QSize(8, 1) << mono << QString()
            << QList<QPoint>{{0, 0}, {1, 0}, {7, 0}} << QList<QRgb>{black, white, white};
        // White is a clear bit in one-bit data but 255 in grey data, so the filling of missing
        // lines has to depend on the depth.
        QTest::newRow("one bit ends early: white rows")
            << int(SANE_FRAME_GRAY) << 1 << 8 << 1 << 3 << QByteArray("\xff", 1) << 100 << eof
            << QSize(8, 3) << mono << QString()
            << QList<QPoint>{{0, 0}, {7, 0}, {0, 1}, {7, 2}} << QList<QRgb>{black, black, white, white};
        // Ten pixels need two bytes. Pixel 9 is the second bit of the second byte, which is what
        // 0x40 sets.
        QTest::newRow("one bit odd width")
            << int(SANE_FRAME_GRAY) << 1 << 10 << 2 << 1 << QByteArray("\x00\x40", 2) << 100 << eof
            << QSize(10, 1) << mono << QString()
            << QList<QPoint>{{0, 0}, {9, 0}} << QList<QRgb>{white, black};
        // Ten bytes make two whole lines of four; the two bytes left over are discarded instead of
        // being filled up to a third line.
        QTest::newRow("open line count: partial line dropped")
            << int(SANE_FRAME_GRAY) << 8 << 4 << 4 << -1 << QByteArray(10, char(0x20)) << 3 << eof
            << QSize(4, 2) << grey8 << QString()
            << QList<QPoint>{{3, 1}} << QList<QRgb>{qRgb(0x20, 0x20, 0x20)};
        QTest::newRow("line count zero is open too")
            << int(SANE_FRAME_GRAY) << 8 << 4 << 4 << 0 << QByteArray(12, char(0x20)) << 5 << eof
            << QSize(4, 3) << grey8 << QString() << QList<QPoint>{} << QList<QRgb>{};
        // The 3000 one-byte lines arrive as four reads of 700 and one of 200 if the buffer allows.
        // The last line is checked because it would suffer first if data were lost while the image
        // grows.
        QTest::newRow("open line count grows past 1024 lines")
            << int(SANE_FRAME_GRAY) << 8 << 1 << 1 << -1 << QByteArray(3000, char(0x30)) << 700 << eof
            << QSize(1, 3000) << grey8 << QString()
            << QList<QPoint>{{0, 2999}} << QList<QRgb>{qRgb(0x30, 0x30, 0x30)};
        // The data stops exactly at 1024 lines, and the end is announced by a later read. The
        // image must neither lose a line nor gain one.
        QTest::newRow("open line count, exactly full buffer")
            << int(SANE_FRAME_GRAY) << 8 << 1 << 1 << -1 << QByteArray(1024, char(0x30)) << 1024 << eof
            << QSize(1, 1024) << grey8 << QString() << QList<QPoint>{} << QList<QRgb>{};
        // Without a line count there is no height to fill with white, so a frame without data is
        // an error here, unlike the short frames of known size above.
        QTest::newRow("open line count without data")
            << int(SANE_FRAME_GRAY) << 8 << 4 << 4 << -1 << QByteArray() << 1 << eof
            << QSize() << none << QStringLiteral("The scanner sent no image.") << QList<QPoint>{} << QList<QRgb>{};
        QTest::newRow("open line count, less than a line")
            << int(SANE_FRAME_GRAY) << 8 << 4 << 4 << -1 << QByteArray(3, char(0)) << 1 << eof
            << QSize() << none << QStringLiteral("The scanner sent no image.") << QList<QPoint>{} << QList<QRgb>{};
        // 4000 bytes times 300000 lines are 1.2 billion bytes, or 1144 MB when divided by 1048576.
        // The error is expected although the reader has no data to give.
        QTest::newRow("too large known size")
            << int(SANE_FRAME_GRAY) << 8 << 4000 << 4000 << 300000 << QByteArray() << 1 << eof
            << QSize() << none << QStringLiteral("The scanned image would be too large (1144 MB). Choose a lower resolution.")
            << QList<QPoint>{} << QList<QRgb>{};
        // The reported size matches 1024 lines of 1048577 bytes: 1073742848 bytes, just over 1024
        // MB.
        QTest::newRow("too wide lines for an open count")
            << int(SANE_FRAME_GRAY) << 8 << 1048577 << 1048577 << -1 << QByteArray() << 1 << eof
            << QSize() << none << QStringLiteral("The scanned image would be too large (1024 MB). Choose a lower resolution.")
            << QList<QPoint>{} << QList<QRgb>{};
        // A chunk of 77 is no multiple of 3, so reads end in the middle of a pixel. The second
        // line starts at byte 304, after four bytes of padding.
        QTest::newRow("colour with padding")
            << int(SANE_FRAME_RGB) << 8 << 100 << 304 << 2 << rgbRows(100, 304, {red, blue}) << 77 << eof
            << QSize(100, 2) << rgb << QString()
            << QList<QPoint>{{0, 0}, {99, 0}, {0, 1}, {99, 1}} << QList<QRgb>{red, red, blue, blue};
        // Four bytes for two pixels are consistent with 16 bits, so the depth is the reason for
        // the refusal and not the line length.
        QTest::newRow("sixteen-bit grey")
            << int(SANE_FRAME_GRAY) << 16 << 2 << 4 << 1 << QByteArray(4, char(0)) << 100 << eof
            << QSize() << none << FORMAT_TEXT << QList<QPoint>{} << QList<QRgb>{};
        QTest::newRow("one-bit colour")
            << int(SANE_FRAME_RGB) << 1 << 8 << 3 << 1 << QByteArray(3, char(0)) << 100 << eof
            << QSize() << none << FORMAT_TEXT << QList<QPoint>{} << QList<QRgb>{};
        QTest::newRow("single-colour frame")
            << int(SANE_FRAME_RED) << 8 << 2 << 2 << 1 << QByteArray(2, char(0)) << 100 << eof
            << QSize() << none << FORMAT_TEXT << QList<QPoint>{} << QList<QRgb>{};
        QTest::newRow("no pixels per line")
            << int(SANE_FRAME_GRAY) << 8 << 0 << 4 << 1 << QByteArray() << 1 << eof
            << QSize() << none << SIZE_TEXT << QList<QPoint>{} << QList<QRgb>{};
        QTest::newRow("no bytes per line")
            << int(SANE_FRAME_GRAY) << 8 << 4 << 0 << 1 << QByteArray() << 1 << eof
            << QSize() << none << SIZE_TEXT << QList<QPoint>{} << QList<QRgb>{};
        QTest::newRow("negative bytes per line")
            << int(SANE_FRAME_GRAY) << 8 << 4 << -4 << -1 << QByteArray() << 1 << eof
            << QSize() << none << SIZE_TEXT << QList<QPoint>{} << QList<QRgb>{};
        // Ten grey pixels need ten bytes. Accepting a shorter line would mean reading pixels from
        // beyond its end.
        QTest::newRow("grey line shorter than its pixels")
            << int(SANE_FRAME_GRAY) << 8 << 10 << 5 << 2 << QByteArray(10, char(0)) << 100 << eof
            << QSize() << none << SIZE_TEXT << QList<QPoint>{} << QList<QRgb>{};
        QTest::newRow("colour line shorter than its pixels")
            << int(SANE_FRAME_RGB) << 8 << 10 << 20 << 2 << QByteArray(40, char(0)) << 100 << eof
            << QSize() << none << SIZE_TEXT << QList<QPoint>{} << QList<QRgb>{};
        // Sixteen one-bit pixels need two bytes, so one byte per line is too short.
        QTest::newRow("one-bit line shorter than its pixels")
            << int(SANE_FRAME_GRAY) << 1 << 16 << 1 << 2 << QByteArray(2, char(0)) << 100 << eof
            << QSize() << none << SIZE_TEXT << QList<QPoint>{} << QList<QRgb>{};
        // A whole line has arrived before the failure, yet no image is expected. White lines stand
        // in for missing data after a normal end, not after an error.
        QTest::newRow("jam while reading")
            << int(SANE_FRAME_GRAY) << 8 << 4 << 4 << 4 << QByteArray(4, char(0)) << 100 << int(SANE_STATUS_JAMMED)
            << QSize() << none
            << QStringLiteral("The paper jammed in the document feeder. This often happens when the feeder is too full or two sheets were pulled in at once. Clear the jam on the scanner, put the pages that were not scanned back in (fewer at a time), and scan again.")
            << QList<QPoint>{} << QList<QRgb>{};
        QTest::newRow("input/output failure while reading")
            << int(SANE_FRAME_GRAY) << 8 << 4 << 4 << -1 << QByteArray(4, char(0)) << 100 << int(SANE_STATUS_IO_ERROR)
            << QSize() << none
            << QStringLiteral("The connection to the scanner failed (%1). Check that the scanner is switched on and connected, and scan again.")
                   .arg(QString::fromLocal8Bit(sane_strstatus(SANE_STATUS_IO_ERROR)))
            << QList<QPoint>{} << QList<QRgb>{};
        // This status has no wording of its own at this level and shows the library's text; scan()
        // reports a cancel in its own words.
        QTest::newRow("cancelled while reading")
            << int(SANE_FRAME_RGB) << 8 << 1 << 3 << 2 << QByteArray(3, char(0)) << 100 << int(SANE_STATUS_CANCELLED)
            << QSize() << none << QString::fromLocal8Bit(sane_strstatus(SANE_STATUS_CANCELLED))
            << QList<QPoint>{} << QList<QRgb>{};
        // The image is complete after 2 of the 6 bytes. A failure that comes while the rest is
        // read still costs the whole image.
        QTest::newRow("cover opened while draining surplus data")
            << int(SANE_FRAME_GRAY) << 8 << 2 << 2 << 1 << QByteArray(6, char(0)) << 100 << int(SANE_STATUS_COVER_OPEN)
            << QSize() << none << QStringLiteral("The scanner cover or the document feeder is open. Close it and scan again.")
            << QList<QPoint>{} << QList<QRgb>{};
    }

    void frames()
    {
        QFETCH(int, format);
        QFETCH(int, depth);
        QFETCH(int, pixelsPerLine);
        QFETCH(int, bytesPerLine);
        QFETCH(int, lines);
        QFETCH(QByteArray, data);
        QFETCH(int, chunk);
        QFETCH(int, endStatus);
        QFETCH(QSize, size);
        QFETCH(int, imageFormat);
        QFETCH(QString, error);
        QFETCH(QList<QPoint>, points);
        QFETCH(QList<QRgb>, colours);

        ScriptedFrame frame;
        frame.data = data;
        frame.chunk = chunk;
        frame.endStatus = SANE_Status(endStatus);

        QString message;
        const QImage image = SaneScannerBackend::readFrame(
            parameters(SANE_Frame(format), depth, pixelsPerLine, bytesPerLine, lines), frame.reader(), 300, &message);

        // Checked before the image, so that a row which fails unexpectedly shows the reason. A
        // successful row expects an empty message.
        QCOMPARE(message, error);
        QCOMPARE(image.isNull(), !size.isValid());
        if (image.isNull())
        {
            // The checks below need pixels, which a row that expects an error does not have.
            return;
        }
        QCOMPARE(image.size(), size);
        QCOMPARE(int(image.format()), imageFormat);
        // 300 dpi divided by 0.0254 m per inch is 11811.02, stored as a whole number.
        QCOMPARE(image.dotsPerMeterX(), 11811);
        QCOMPARE(image.dotsPerMeterY(), 11811);
        for (qsizetype i = 0; i < points.size(); ++i)
        {
            // pixel() converts grey and one-bit images to RGB as well, so one list type serves the
            // three formats.
            QCOMPARE(image.pixel(points[i]), colours[i]);
        }
    }

    void surplusDataIsDrained()
    {
        // Two bytes fit; the device sends 200 000 more, which must all be read.
        ScriptedFrame frame;
        frame.data = QByteArray(200002, char(0x55));
        QString message;
        const QImage image = SaneScannerBackend::readFrame(parameters(SANE_FRAME_GRAY, 8, 2, 2, 1), frame.reader(), 100, &message);
        QVERIFY(message.isEmpty());
        QCOMPARE(image.size(), QSize(2, 1));
        // Proves that the surplus was read to its last byte and not just cut off when the image
        // was full.
        QCOMPARE(frame.position, frame.data.size());
        // Covers the read for the two image bytes as well as those that throw data away, so
        // draining needs no buffer as large as the surplus.
        QVERIFY(frame.largestRequest <= 65536);
        QCOMPARE(image.dotsPerMeterX(), 3937);
    }

    void readsAreAtMostSixteenMebibytes()
    {
        const int side = 4096;
        const int lines = 5 * 1024;   // 20 MiB
        ScriptedFrame frame;
        // The value differs from white, so lines that were never read would be noticed in the last
        // pixel.
        frame.data = QByteArray(qsizetype(side) * lines, char(0x7f));
        QString message;
        const QImage image = SaneScannerBackend::readFrame(parameters(SANE_FRAME_GRAY, 8, side, side, lines), frame.reader(), 300, &message);
        QVERIFY(message.isEmpty());
        QCOMPARE(image.size(), QSize(side, lines));
        // An exact comparison: the 20 MiB frame has to produce a request of the full 16 MiB, and
        // none above it.
        QCOMPARE(frame.largestRequest, SANE_Int(16 * 1024 * 1024));
        // This pixel is the last byte of the frame, far beyond the first 16 MiB, so it is right
        // only if reading went on after the first large block.
        QCOMPARE(qGray(image.pixel(side - 1, lines - 1)), 0x7f);
    }

    void nullErrorPointerIsAllowed()
    {
        ScriptedFrame frame;
        // Sixteen-bit grey is refused, which takes the path that would write a message. With a
        // null pointer the result is still a null image.
        const QImage image = SaneScannerBackend::readFrame(parameters(SANE_FRAME_GRAY, 16, 2, 4, 1), frame.reader(), 300, nullptr);
        QVERIFY(image.isNull());
    }
};

// Starts a QCoreApplication without a display; QImage works without one. The moc file follows
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestSaneFrames)
#include "test_sane_frames.moc"
