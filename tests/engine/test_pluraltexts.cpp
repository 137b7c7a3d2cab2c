// SPDX-License-Identifier: AGPL-3.0-or-later
// Texts that count something: every one is a %n plural whose English forms the
// program's translation holds, and no text shown says "(s)".
#include "pdfapplicationtranslator.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QXmlStreamReader>
#include <QtTest/QtTest>

using namespace pdf;

namespace
{

// Runs lupdate over the source folders, reads the resulting TS file into a list of these records,
// and asks QCoreApplication::translate for the English forms of each plural among them.
// initTestCase fills that list and installs the translator, and the two tests after it depend on
// both, so they mean nothing without it. Qt Test runs the slots in the order of their declaration.
// The last test needs neither: it installs and removes a translator of its own.
struct SourceText
{
    QString context;
    QString text;
    QString disambiguation;
    bool plural = false;
};

// Every translatable text of the program, as lupdate finds it in the sources.
std::vector<SourceText> readSourceTexts(const QString& tsFile)
{
    std::vector<SourceText> texts;
    QFile file(tsFile);
    if (!file.open(QIODevice::ReadOnly))
    {
        // An unreadable file gives an empty list, which the size check in initTestCase then
        // reports.
        return texts;
    }
    QXmlStreamReader reader(&file);
    // Outlives the single message: a TS file names a context once and then lists its messages, so
    // each record copies the last name read.
    QString context;
    SourceText current;
    // atEnd() is also true after an XML error, so a damaged file ends the loop with the texts read
    // so far.
    while (!reader.atEnd())
    {
        reader.readNext();
        if (!reader.isStartElement())
        {
            continue;
        }
        if (reader.name() == QLatin1String("name"))
        {
            context = reader.readElementText();
        }
        else if (reader.name() == QLatin1String("message"))
        {
            current = SourceText{ context, QString(), QString(), reader.attributes().value(QLatin1String("numerus")) == QLatin1String("yes") };
        }
        else if (reader.name() == QLatin1String("source"))
        {
            current.text = reader.readElementText();
            // Stored as soon as the source is known, since not every message has a comment
            // element.
            texts.push_back(current);
        }
        else if (reader.name() == QLatin1String("comment") && !texts.empty())
        {
            // The comment follows its source, so it belongs to the record pushed last. The check
            // for an empty list above keeps back() valid.
            texts.back().disambiguation = reader.readElementText();
        }
    }
    return texts;
}

}   // namespace

class PluralTextsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void countingTextsArePlurals();
    void englishFormsOfEveryPlural();
    void englishIsLoadedForOtherLanguages();

private:
    std::vector<SourceText> m_texts;
    // A member rather than a local of initTestCase, because the later tests translate through it.
    PDFApplicationTranslator m_translator;
};

void PluralTextsTest::initTestCase()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString ts = dir.filePath(QStringLiteral("all.ts"));
    QProcess lupdate;
    // The folder names passed to lupdate are relative to this directory.
    lupdate.setWorkingDirectory(QStringLiteral(TARN_SOURCE_DIR));
    lupdate.start(QStringLiteral(TARN_LUPDATE),
                  { QStringLiteral("-locations"), QStringLiteral("none"), QStringLiteral("app"), QStringLiteral("gui"), QStringLiteral("engine"),
                    QStringLiteral("plugins"), QStringLiteral("tools"), QStringLiteral("-ts"), ts });
    // Five minutes, as scanning the whole source tree can outlast the 30 seconds QProcess waits by
    // default.
    QVERIFY(lupdate.waitForFinished(300000));
    QCOMPARE(lupdate.exitCode(), 0);
    m_texts = readSourceTexts(ts);
    // Without a lower bound, a run that found nothing would let the loops of the later tests pass
    // over an empty list.
    QVERIFY2(m_texts.size() > 1000, qPrintable(QString::number(m_texts.size())));

    m_translator.setLanguage(PDFApplicationTranslator::E_LANGUAGE_ENGLISH);
    m_translator.installTranslator();
    QVERIFY2(m_translator.isProgramTranslationInstalled(), qPrintable(PDFApplicationTranslator::getProgramTranslationsPath()));
}

void PluralTextsTest::countingTextsArePlurals()
{
    // "(s)" may stand only in the source of a plural: its English forms replace it.
    QStringList offending;
    // Offenders are gathered first, so that one run names all of them.
    for (const SourceText& text : m_texts)
    {
        if (text.text.contains(QLatin1String("(s)")) && !text.plural)
        {
            offending << text.context + QStringLiteral(": ") + text.text;
        }
    }
    QVERIFY2(offending.isEmpty(), qPrintable(offending.join(QLatin1Char('\n'))));
}

void PluralTextsTest::englishFormsOfEveryPlural()
{
    int plurals = 0;
    QStringList missing;
    for (const SourceText& text : m_texts)
    {
        if (!text.plural)
        {
            continue;
        }
        ++plurals;
        // translate() takes plain char pointers. The named byte arrays keep the UTF-8 data alive
        // for both calls below.
        const QByteArray context = text.context.toUtf8();
        const QByteArray source = text.text.toUtf8();
        const QByteArray disambiguation = text.disambiguation.toUtf8();
        // A text without a comment is looked up with a null disambiguation.
        const char* comment = disambiguation.isEmpty() ? nullptr : disambiguation.constData();
        const QString one = QCoreApplication::translate(context.constData(), source.constData(), comment, 1);
        const QString three = QCoreApplication::translate(context.constData(), source.constData(), comment, 3);
        // Translated (not the source with the number put in: a source written as
        // the plural keeps it only for the plural form), without "(s)", and the forms differ.
        const QString untranslated = text.text;
        // True only if both forms equal the source: "%n page(s)" giving "1 page(s)" and "3
        // page(s)". A source "%n pages" giving "1 page" and "3 pages" passes, as its singular
        // differs.
        const bool asWritten = one == QString(untranslated).replace(QLatin1String("%n"), QLatin1String("1")) &&
                               three == QString(untranslated).replace(QLatin1String("%n"), QLatin1String("3"));
        if (one.contains(QLatin1String("(s)")) || three.contains(QLatin1String("(s)")) || one == three || asWritten ||
            !one.contains(QLatin1Char('1')) || !three.contains(QLatin1Char('3')))
        {
            missing << text.context + QStringLiteral(": ") + text.text + QStringLiteral(" -> ") + one + QStringLiteral(" / ") + three;
        }
    }
    QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("Without English forms (run the update_translations target and write them):\n") +
                                           missing.join(QLatin1Char('\n'))));
    // Guards against a parse that recognised no plurals, where the loop would have checked
    // nothing.
    QVERIFY(plurals >= 17);

    // As a user reads them.
    QCOMPARE(QCoreApplication::translate("pdfplugin::Quenby", "Text recognized on %n page(s).", nullptr, 1),
             QStringLiteral("Text recognized on 1 page."));
    QCOMPARE(QCoreApplication::translate("pdfplugin::Quenby", "%n page(s) already had text and were skipped.", nullptr, 1),
             QStringLiteral("1 page already had text and was skipped."));
    QCOMPARE(QCoreApplication::translate("pdfplugin::Quenby", "%n page(s) already had text and were skipped.", nullptr, 27),
             QStringLiteral("27 pages already had text and were skipped."));
}

void PluralTextsTest::englishIsLoadedForOtherLanguages()
{
    // A language without a translation of its own still gets the English forms.
    PDFApplicationTranslator translator;
    translator.setLanguage(PDFApplicationTranslator::E_LANGUAGE_KOREAN);
    translator.installTranslator();
    QVERIFY(translator.isProgramTranslationInstalled());
    // The state must follow the removal too, not just record that a translation was once loaded.
    translator.uninstallTranslator();
    QVERIFY(!translator.isProgramTranslationInstalled());
}

QTEST_GUILESS_MAIN(PluralTextsTest)
#include "test_pluraltexts.moc"
