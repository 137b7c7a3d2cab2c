// SPDX-License-Identifier: AGPL-3.0-or-later
// Finding Tesseract's language data, the installed languages, the start-up
// checks and the glyph-less font program.
#include "ocrengine.h"

#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

using namespace pdfplugin;

namespace
{

// The tests expect this exact folder whenever TESSDATA_PREFIX leads to no data, so the machine has
// to keep its data here; initTestCase skips the run otherwise.
const QString SYSTEM_DATA = QStringLiteral("/usr/share/tesseract-ocr/5/tessdata");

// Creates the missing parent folders first, because QFile::open does not make them. An existing
// file is truncated, and the QFile destructor flushes and closes, so the content is on disk when
// the function returns. The default single byte keeps a file from being empty where a case needs
// nothing but its name.
void touch(const QString& path, const QByteArray& data = QByteArray("x"))
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(data);
}

// Sets TESSDATA_PREFIX for one case and restores it afterwards.
class PrefixGuard
{
public:
    // A null value removes the variable, while an empty but non-null one sets it to nothing; the
    // search has a row for each of the two. The old state is read in the initializers, before the
    // body changes it.
    explicit PrefixGuard(const QString& value)
        : m_had(qEnvironmentVariableIsSet("TESSDATA_PREFIX")), m_old(qgetenv("TESSDATA_PREFIX"))
    {
        if (value.isNull())
        {
            qunsetenv("TESSDATA_PREFIX");
        }
        else
        {
            // Environment values are bytes, so the path goes out in the local encoding that file
            // names use.
            qputenv("TESSDATA_PREFIX", value.toLocal8Bit());
        }
    }
    // A failed QVERIFY or QCOMPARE returns from the test function at once, so restoring in the
    // destructor keeps one failed case from changing the folder for the next.
    ~PrefixGuard()
    {
        if (m_had)
        {
            qputenv("TESSDATA_PREFIX", m_old);
        }
        else
        {
            qunsetenv("TESSDATA_PREFIX");
        }
    }

private:
    // Kept apart from the old value because qgetenv returns an empty array both for an unset
    // variable and for an empty one.
    bool m_had;
    QByteArray m_old;
};

}   // namespace

// QtTest calls a slot once for each row made by the slot of the same name ending in _data. A QSKIP
// in initTestCase skips every test of the class.
class TestOcrDataFolder : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (!QFileInfo::exists(SYSTEM_DATA + "/eng.traineddata"))
        {
            QSKIP("Tesseract's English data is not installed");
        }
    }

    void folderSearch_data()
    {
        QTest::addColumn<QStringList>("files");     // relative to the scratch folder
        QTest::addColumn<QString>("prefix");        // relative; null for unset
        QTest::addColumn<QString>("expected");      // relative, or absolute when it starts with "/"

        // Paths are relative to a fresh scratch folder. The third row shows that any .traineddata
        // file makes a folder count: the German file in "data" wins although English lies one
        // level deeper.
        QTest::newRow("prefix holds data") << QStringList{"data/eng.traineddata"} << "data" << "data";
        QTest::newRow("prefix has a tessdata folder") << QStringList{"data/tessdata/eng.traineddata"} << "data" << "data/tessdata";
        QTest::newRow("prefix itself wins over its tessdata folder")
            << QStringList{"data/deu.traineddata", "data/tessdata/eng.traineddata"} << "data" << "data";
        QTest::newRow("prefix without data is passed over") << QStringList{"data/readme.txt", "data/tessdata/x.txt"} << "data" << SYSTEM_DATA;
        // touch makes the parents of inner.txt, so eng.traineddata becomes a folder here, and the
        // name alone must not be enough.
        QTest::newRow("a folder named like data is no data")
            << QStringList{"data/eng.traineddata/inner.txt"} << "data" << SYSTEM_DATA;
        // "other/x.txt" is there so that the folder "other" exists and the path through ".." can
        // be followed on disk. The result must come back tidied, as "data".
        QTest::newRow("dots are resolved") << QStringList{"data/eng.traineddata", "other/x.txt"} << "other/../data/." << "data";
        QTest::newRow("missing prefix") << QStringList{} << "absent" << SYSTEM_DATA;
        QTest::newRow("empty prefix") << QStringList{} << "" << SYSTEM_DATA;
        QTest::newRow("unset prefix") << QStringList{} << QString() << SYSTEM_DATA;
    }

    void folderSearch()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, prefix);
        QFETCH(QString, expected);

        QTemporaryDir scratch;
        for (const QString& file : files)
        {
            touch(scratch.filePath(file));
        }
        QString prefixValue = prefix;
        // Null and empty prefixes go through untouched. filePath would turn them into the scratch
        // folder itself, and the unset and empty rows would no longer test what their names say.
        if (!prefix.isEmpty())
        {
            prefixValue = scratch.filePath(prefix);
        }
        PrefixGuard guard(prefixValue);
        // SYSTEM_DATA starts with "/" and is compared as it is; other values are placed under the
        // scratch folder.
        const QString wanted = expected.startsWith('/') ? expected : QDir(scratch.filePath(expected)).absolutePath();
        QCOMPARE(OcrEngine::getTessdataDirectory(), wanted);
    }

    // The files are made out of order, so the sorted result shows that the engine orders the
    // names. "osd" and "equ" carry the right suffix but are left out, and "eng.traineddata.old"
    // shows that the suffix has to end the name.
    void languages()
    {
        QTemporaryDir scratch;
        for (const char* name : {"osd", "eng", "equ", "deu", "chi_sim"})
        {
            touch(scratch.filePath(QStringLiteral("%1.traineddata").arg(name)));
        }
        touch(scratch.filePath("notes.txt"));
        touch(scratch.filePath("eng.traineddata.old"));
        PrefixGuard guard(scratch.path());
        QCOMPARE(OcrEngine::getAvailableLanguages(), (QStringList{"chi_sim", "deu", "eng"}));
    }

    // The machine may have further languages, so this looks for single names instead of comparing
    // the full list.
    void systemLanguages()
    {
        PrefixGuard guard(QString{});
        QVERIFY(OcrEngine::getAvailableLanguages().contains("eng"));
        QVERIFY(!OcrEngine::getAvailableLanguages().contains("osd"));
    }

    void initChecks_data()
    {
        QTest::addColumn<QString>("selection");
        QTest::addColumn<bool>("started");
        QTest::addColumn<QString>("error");
        // A selection is split at the pluses and empty parts are dropped: "+eng+" is just "eng",
        // and "++" leaves nothing and gets the same message as an empty selection. With
        // "xxx+eng+yyy" both outer parts are missing, but the message names the first. The
        // "eng+deu" row needs a machine without German data.
        QTest::newRow("english") << "eng" << true << QString();
        QTest::newRow("pluses around") << "+eng+" << true << QString();
        QTest::newRow("missing second language") << "eng+deu" << false << "The language 'deu' is not installed.";
        QTest::newRow("first missing part is named") << "xxx+eng+yyy" << false << "The language 'xxx' is not installed.";
        QTest::newRow("orientation data is no language") << "osd" << false << "The language 'osd' is not installed.";
        QTest::newRow("case matters") << "ENG" << false << "The language 'ENG' is not installed.";
        QTest::newRow("empty") << "" << false << "No language has been selected.";
        QTest::newRow("only pluses") << "++" << false << "No language has been selected.";
    }

    void initChecks()
    {
        QFETCH(QString, selection);
        QFETCH(bool, started);
        QFETCH(QString, error);

        // The selections are checked against the system's data, whatever TESSDATA_PREFIX held when
        // the test was started.
        PrefixGuard guard(QString{});
        OcrEngine engine;
        QString message;
        QCOMPARE(engine.init(selection, &message), started);
        QCOMPARE(message, error);
    }

    // A successful start comes first, so that the second init has a running engine to take down.
    // If the failed init left the old one alive, recognize would go on working with the earlier
    // data.
    void failedStartLeavesEngineStopped()
    {
        QTemporaryDir scratch;
        touch(scratch.filePath("eng.traineddata"), QByteArray("this is not language data"));

        OcrEngine engine;
        QString message;
        {
            // Each guard has its own block, so the first has restored the variable before the
            // second saves it.
            PrefixGuard guard(QString{});
            QVERIFY(engine.init("eng", &message));
            QVERIFY(message.isEmpty());
        }
        {
            PrefixGuard guard(scratch.path());
            QVERIFY(!engine.init("eng", &message));
            QCOMPARE(message, QStringLiteral("The text recognition engine could not be started for the language 'eng'."));
        }

        // Cleared so that the text compared below can come from nowhere but recognize.
        message.clear();
        QImage image(200, 100, QImage::Format_RGB32);
        image.fill(Qt::white);
        const OcrPageText text = engine.recognize(image, 300, {}, {}, &message);
        QCOMPARE(message, QStringLiteral("The text recognition engine is not started."));
        // Even when refused, the result carries the size of the image, with no lines in it.
        QCOMPARE(text.imageSize, QSizeF(200, 100));
        QVERIFY(text.lines.empty());
    }

    void errorTextIsKeptOnSuccess()
    {
        PrefixGuard guard(QString{});
        OcrEngine engine;
        // init writes the message when it fails and leaves it alone when it succeeds, so a caller
        // that reuses a string has to clear it first and should go by the return value.
        QString message = QStringLiteral("earlier");
        QVERIFY(engine.init("eng", &message));
        QCOMPARE(message, QStringLiteral("earlier"));
    }

    void fontProgram_data()
    {
        QTest::addColumn<int>("size");      // -1: no file
        QTest::addColumn<bool>("read");
        // The file must be smaller than 1 MiB: 1048575 bytes are read, 1048576 are refused.
        // Refused, empty and missing files all give an empty array.
        QTest::newRow("small") << 572 << true;
        QTest::newRow("largest allowed") << 1048575 << true;
        QTest::newRow("one mebibyte") << 1048576 << false;
        QTest::newRow("empty") << 0 << false;
        QTest::newRow("missing") << -1 << false;
    }

    void fontProgram()
    {
        QFETCH(int, size);
        QFETCH(bool, read);

        QTemporaryDir scratch;
        // Without a language file the scratch folder would not count as a data folder, and the
        // search would move on to the system's pdf.ttf.
        touch(scratch.filePath("eng.traineddata"));
        // qMax turns the -1 of the missing row into an empty array; that row then writes no file.
        QByteArray data(qMax(size, 0), 'f');
        if (size >= 0)
        {
            touch(scratch.filePath("pdf.ttf"), data);
        }
        PrefixGuard guard(scratch.path());
        const QByteArray program = OcrEngine::getGlyphLessFontProgram();
        QCOMPARE(program, read ? data : QByteArray());
    }

    // Compares with the installed file byte by byte, so the program must be handed out unchanged.
    void systemFontProgram()
    {
        PrefixGuard guard(QString{});
        QFile file(SYSTEM_DATA + "/pdf.ttf");
        if (!file.open(QIODevice::ReadOnly))
        {
            QSKIP("pdf.ttf is not installed");
        }
        QCOMPARE(OcrEngine::getGlyphLessFontProgram(), file.readAll());
    }
};

// Needs no display: filling a QImage works without a GUI application.
QTEST_GUILESS_MAIN(TestOcrDataFolder)
#include "test_ocr_data_folder.moc"
