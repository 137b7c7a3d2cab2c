// SPDX-License-Identifier: AGPL-3.0-or-later
// The window title: the document's name, the modified mark, the protection
// note and the application's display name.
#include "controllerfixture.h"

using namespace controllerfixture;
using pdfviewer::PDFProgramControllerTestAccess;

// Each row builds a document in memory, installs it in a fresh window and compares the whole
// window title. What can appear in the title (document title, file name, protection, change,
// feature set) comes from the row, so a new rule for the title is tested by adding a row.
class ControllerTitleTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void title_data();
    void title();
    void noDocument();
};

void ControllerTitleTest::initTestCase()
{
    prepareApplication();
    // The protected rows are made with an external program. A skip here, in the set-up of the
    // whole class, skips every test function, including rows that need no protection.
    if (!tarntest::hasProgram("qpdf"))
    {
        QSKIP("qpdf is needed for the protected fixture");
    }
}

void ControllerTitleTest::title_data()
{
    QTest::addColumn<QByteArray>("documentTitle");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<bool>("restricted");
    QTest::addColumn<bool>("modified");
    QTest::addColumn<int>("features");
    QTest::addColumn<QString>("expected");

    // The features travel as a plain int to fit the column type; title() turns them back into
    // flags for the window.
    const int all = PDFProgramController::AllFeatures;
    QTest::newRow("as read") << QByteArray("Report") << QString() << false << false << all << "Report - Tarn Test";
    QTest::newRow("modified") << QByteArray("Report") << QString() << false << true << all << "Report* - Tarn Test";
    QTest::newRow("protected") << QByteArray("Report") << QString() << true << false << all << "Report (Protected) - Tarn Test";
    QTest::newRow("modified and protected") << QByteArray("Report") << QString() << true << true << all << "Report* (Protected) - Tarn Test";
    // With an empty document title the file name takes its place, and the star and the protection
    // note attach to it in the same way.
    QTest::newRow("file name, modified and protected")
        << QByteArray() << QString("report.pdf") << true << true << all << "report.pdf* (Protected) - Tarn Test";
    QTest::newRow("title before file name") << QByteArray("Report") << QString("report.pdf") << false << false << all << "Report - Tarn Test";
    QTest::newRow("untitled") << QByteArray() << QString() << false << true << all << "Untitled* - Tarn Test";
    // The document is changed as in the rows above, yet no star is expected: this feature set
    // leaves the modified mark out but keeps the protection note.
    QTest::newRow("viewer never marks changes") << QByteArray("Report") << QString() << true << true << 0x11 << "Report (Protected) - Tarn Test";
}

void ControllerTitleTest::title()
{
    QFETCH(QByteArray, documentTitle);
    QFETCH(QString, fileName);
    QFETCH(bool, restricted);
    QFETCH(bool, modified);
    QFETCH(int, features);
    QFETCH(QString, expected);

    // Called twice in modified rows: the changed document is a second one with the same title and
    // protection, so the star is the one difference the change can bring.
    auto makeDocument = [&]() {
        const QByteArray bytes = textDocument(2, documentTitle);
        return restricted ? restrictedDocument(bytes) : readDocument(bytes);
    };
    const pdf::PDFDocumentPointer document = makeDocument();
    QVERIFY(document);

    TestWindow window{ PDFProgramController::Features(features) };
    PDFProgramController* controller = window.controller();
    // The name is set before the install, because in unmodified rows no later step would bring it
    // into the title.
    PDFProgramControllerTestAccess::setFileName(controller, fileName);
    QSignalSpy tabsChanged(controller, &PDFProgramController::documentTabsChanged);

    PDFProgramControllerTestAccess::installAsRead(controller, document);
    if (modified)
    {
        const pdf::PDFDocumentPointer changed = makeDocument();
        QVERIFY(changed);
        controller->onDocumentModified(pdf::PDFModifiedDocument(changed, nullptr, pdf::PDFModifiedDocument::Annotation));
    }

    QCOMPARE(window.windowTitle(), expected);
    // At least one, not an exact count, because modified rows go through a second step that may
    // announce the tabs again.
    QVERIFY(tabsChanged.count() >= 1);
}

void ControllerTitleTest::noDocument()
{
    TestWindow window(PDFProgramController::AllFeatures);
    // A stale title first, so that the comparison proves updateTitle() wrote a new one. Without a
    // document the display name stands alone, with no separator and no "Untitled".
    window.setWindowTitle("something else");
    window.controller()->updateTitle();
    QCOMPARE(window.windowTitle(), QStringLiteral("Tarn Test"));
}

QTEST_MAIN(ControllerTitleTest)
#include "test_controller_title.moc"
