// SPDX-License-Identifier: AGPL-3.0-or-later
// The About box: its name line and credit, the licence text and the table of
// the libraries the engine links; the command that shows it.
#include "../controller/controllerfixture.h"
#include "modalanswerer.h"

#include "dialogs/pdfaboutdialog.h"

#include "pdfdependentlibraryinfo.h"

#include <QtTest/QtTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QTextEdit>

using namespace pdfviewer;
using controllerfixture::TestWindow;

// Checks the contents of the About box, how it closes, and the menu command that opens it. Most
// tests build the dialog directly, find its widgets by object name and compare them with the
// application's name and version or with the engine's own library list. The version set in
// initTestCase has to be in place before a dialog is built, and cleanup resets the display name
// that one test changes. The last test goes through a real main window and triggers the command
// instead.
class TestAboutDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void nameLineAndCredit_data();
    void nameLineAndCredit();
    void licenceText();
    void tableListsTheEngineLibraries();
    void emptyListGivesHeadersOnly();
    void okAndEscapeClose();
    void commandShowsTheAboutBox();
};

void TestAboutDialog::initTestCase()
{
    QCoreApplication::setApplicationVersion("1.6.0.0");
}

// The display name is shared by the whole process, so it is put back after each test and each data
// row; otherwise the last row's name would leak into the tests that follow.
void TestAboutDialog::cleanup()
{
    QGuiApplication::setApplicationDisplayName("PDF Tarn");
}

// The credit for the PDF engine is expected only when the application runs under a name other than
// the engine's own.
void TestAboutDialog::nameLineAndCredit_data()
{
    QTest::addColumn<QString>("displayName");
    QTest::addColumn<bool>("credit");
    QTest::newRow("PDF Tarn") << "PDF Tarn" << true;
    QTest::newRow("the engine's own name") << "VANTOR Viewer" << false;
}

void TestAboutDialog::nameLineAndCredit()
{
    QFETCH(QString, displayName);
    QFETCH(bool, credit);
    // Set before the dialog is constructed, because the label text is read straight afterwards.
    QGuiApplication::setApplicationDisplayName(displayName);
    PDFAboutDialog dialog(nullptr);
    const QString text = dialog.findChild<QLabel*>("copyrightLabel")->text();
    QVERIFY(!text.contains("VantorViewer"));
    const QString nameParagraph = QString("<span style=\" font-weight:600;\">%1 1.6.0.0</span></p>").arg(displayName);
    QVERIFY2(text.contains(nameParagraph), qPrintable(text));
    // Checks position as well as presence: the credit has to be the paragraph directly after the
    // name line.
    QCOMPARE(text.contains(nameParagraph + "<p>Its PDF engine"), credit);
    // The credit is a paragraph of its own, so the label has four with it and three without.
    QCOMPARE(text.count("<p"), credit ? 4 : 3);
    QVERIFY(text.contains("GNU Affero General Public License"));
    QVERIFY(text.contains("WITHOUT ANY WARRANTY"));
}

void TestAboutDialog::licenceText()
{
    PDFAboutDialog dialog(nullptr);
    QTextEdit* edit = dialog.findChild<QTextEdit*>("textEdit");
    QVERIFY(edit->isReadOnly());
    const QString text = edit->toPlainText();
    QVERIFY(text.startsWith("GNU AFFERO GENERAL PUBLIC LICENSE"));
    QVERIFY(text.contains("Version 3, 19 November 2007"));
    // The address stands in angle brackets, which an HTML parser would take for a tag and drop.
    // Finding it shows that the licence is displayed as literal text.
    QVERIFY(text.contains("<http://fsf.org/>"));
    QCOMPARE(dialog.windowTitle(), QString("About"));
    QCOMPARE(dialog.minimumSize(), QSize(900, 600));
}

// Compares the table with the list the engine returns, row by row and in the same order, then
// checks the list itself.
void TestAboutDialog::tableListsTheEngineLibraries()
{
    PDFAboutDialog dialog(nullptr);
    QTableWidget* table = dialog.findChild<QTableWidget*>("tableWidget");
    const std::vector<pdf::PDFDependentLibraryInfo> libraries = pdf::PDFDependentLibraryInfo::getLibraryInfo();
    QCOMPARE(table->rowCount(), int(libraries.size()));
    QCOMPARE(table->columnCount(), 4);
    for (int row = 0; row < table->rowCount(); ++row)
    {
        QCOMPARE(table->item(row, 0)->text(), libraries[row].library);
        QCOMPARE(table->item(row, 1)->text(), libraries[row].version);
        QCOMPARE(table->item(row, 2)->text(), libraries[row].license);
        QCOMPARE(table->item(row, 3)->text(), libraries[row].url);
    }
    QCOMPARE(table->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(table->selectionMode(), QAbstractItemView::SingleSelection);

    // The list names what the engine links, each with a version it reports.
    QStringList names;
    for (const pdf::PDFDependentLibraryInfo& library : libraries)
    {
        names << library.library;
        // The check for an empty version comes first because at(0) requires at least one
        // character.
        QVERIFY2(!library.version.isEmpty() && library.version.at(0).isDigit(), qPrintable(library.library + ": " + library.version));
        QVERIFY(library.url.startsWith("https://"));
    }
    // These names must be present, but others may be too, so adding a library does not break the
    // test.
    for (const char* name : { "Qt", "MuPDF", "OpenSSL", "zlib", "FreeType", "HarfBuzz", "OpenJPEG", "jbig2dec" })
        QVERIFY2(names.contains(name), name);
    // Qt has to be the first entry, and its version is the one loaded at run time.
    QCOMPARE(libraries.front().version, QString::fromLatin1(qVersion()));
}

// Fills a bare table without a dialog. With no libraries, the four headers and their stretch mode
// must still be set up, so they cannot depend on a row being added.
void TestAboutDialog::emptyListGivesHeadersOnly()
{
    QTableWidget table;
    PDFAboutDialog::fillLibraryTable(&table, {});
    QCOMPARE(table.rowCount(), 0);
    QCOMPARE(table.columnCount(), 4);
    QStringList headers;
    for (int column = 0; column < 4; ++column)
    {
        headers << table.horizontalHeaderItem(column)->text();
        QCOMPARE(table.horizontalHeader()->sectionResizeMode(column), QHeaderView::Stretch);
    }
    QCOMPARE(headers, QStringList({ "Library", "Version", "License", "URL" }));
}

void TestAboutDialog::okAndEscapeClose()
{
    {
        PDFAboutDialog dialog(nullptr);
        // exec() blocks until the dialog closes, so the click is queued beforehand and delivered
        // once the dialog's event loop runs. Passing the dialog as context drops the call if the
        // dialog is already gone.
        QTimer::singleShot(0, &dialog, [&dialog]() { dialog.findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok)->click(); });
        QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    }
    {
        PDFAboutDialog dialog(nullptr);
        // Escape has to end the dialog as rejected, whereas the button accepts it.
        QTimer::singleShot(0, &dialog, [&dialog]() { QTest::keyClick(&dialog, Qt::Key_Escape); });
        QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    }
}

void TestAboutDialog::commandShowsTheAboutBox()
{
    // Without any document open, over the main window.
    TestWindow window(PDFProgramController::AllFeatures);
    QAction* about = window.action(PDFActionManager::About);
    QVERIFY(about->isEnabled());
    // The answer is set up before the trigger because shown is read as soon as trigger returns; by
    // then the dialog must have been opened, inspected and closed.
    tarntest::ModalAnswerer answerer;
    bool shown = false;
    answerer.dialog([&](QDialog* dialog) {
        // Requires both the right dialog class and the main window as its parent. If no dialog
        // appears, shown keeps its initial false and the test fails.
        shown = qobject_cast<PDFAboutDialog*>(dialog) && dialog->parentWidget() == &window;
        dialog->accept();
    });
    about->trigger();
    QVERIFY(answerer.allAnswered());
    QCOMPARE(answerer.unexpectedCount(), 0);
    QVERIFY(shown);
}

QTEST_MAIN(TestAboutDialog)
#include "test_aboutdialog.moc"
