// Automatic bookmarks from the top-level outline items, as the controller's
// bookmark manager makes them when a document is installed.
#include "controllerfixture.h"

using namespace controllerfixture;
using pdfviewer::PDFBookmarkManager;
using pdfviewer::PDFProgramControllerTestAccess;

namespace
{

// Three pages (objects 4, 6, 8) and an outline: "Intro" to page 3 by an
// explicit destination, "Chapter" to page 2 by a named destination of a GoTo
// action (its child "Nested" is not top-level), "Nowhere" without a target,
// and "Cycle" to page 1 whose /Next leads back to the first item.
QByteArray outlineDocument()
{
    QList<QByteArray> bodies;
    bodies << "<< /Type /Catalog /Pages 2 0 R /Outlines 10 0 R /Names << /Dests << /Names [(chapter) [6 0 R /Fit]] >> >> >>";
    bodies << "<< /Type /Pages /Kids [4 0 R 6 0 R 8 0 R] /Count 3 >>";
    bodies << "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    for (int i = 0; i < 3; ++i)
    {
        const QByteArray content = "BT /F1 24 Tf 72 720 Td (Page " + QByteArray::number(i + 1) + ") Tj ET";
        bodies << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents " +
                      QByteArray::number(5 + 2 * i) + " 0 R >>";
        bodies << "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream";
    }
    bodies << "<< /Type /Outlines /First 11 0 R /Last 15 0 R /Count 4 >>";                                   // 10
    bodies << "<< /Title (Intro) /Parent 10 0 R /Next 12 0 R /Dest [8 0 R /Fit] >>";                         // 11
    bodies << "<< /Title (Chapter) /Parent 10 0 R /Prev 11 0 R /Next 13 0 R /A << /S /GoTo /D (chapter) >> "
              "/First 14 0 R /Last 14 0 R /Count 1 >>";                                                      // 12
    bodies << "<< /Title (Nowhere) /Parent 10 0 R /Prev 12 0 R /Next 15 0 R >>";                             // 13
    bodies << "<< /Title (Nested) /Parent 12 0 R /Dest [4 0 R /Fit] >>";                                     // 14
    bodies << "<< /Title (Cycle) /Parent 10 0 R /Prev 13 0 R /Next 11 0 R /Dest [4 0 R /XYZ 0 792 0] >>";    // 15
    return buildPdf(bodies);
}

QString describe(const std::vector<PDFBookmarkManager::Bookmark>& bookmarks)
{
    QStringList texts;
    for (const PDFBookmarkManager::Bookmark& bookmark : bookmarks)
    {
        texts << QStringLiteral("%1%2@%3").arg(bookmark.isAuto ? "auto:" : "", bookmark.name).arg(bookmark.pageIndex);
    }
    return texts.join(", ");
}

// Outline order, not page order.
const QString AllAutomatic = QStringLiteral("auto:Intro@2, auto:Chapter@1, auto:Cycle@0");

}   // namespace

class ControllerBookmarksTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { prepareApplication(); }
    void automaticBookmarks_data();
    void automaticBookmarks();
    void switchingGeneration();
    void controllerInstallsBookmarks();
};

void ControllerBookmarksTest::automaticBookmarks_data()
{
    QTest::addColumn<bool>("generate");
    QTest::addColumn<uint>("flags");
    QTest::addColumn<QString>("expected");

    QTest::newRow("opened") << true << 0x01u << AllAutomatic;
    QTest::newRow("dialog result") << true << 0x41u << AllAutomatic;
    QTest::newRow("generation off") << false << 0x01u << QString();
    // Not newly opened: the bookmarks of before stay (there were none).
    QTest::newRow("restored tab") << true << 0x81u << QString();
    QTest::newRow("page operation") << true << 0xC1u << QString();
    QTest::newRow("annotation change") << true << 0x04u << QString();
}

void ControllerBookmarksTest::automaticBookmarks()
{
    QFETCH(bool, generate);
    QFETCH(uint, flags);
    QFETCH(QString, expected);

    const pdf::PDFDocumentPointer plain = readDocument(textDocument(2));
    const pdf::PDFDocumentPointer outlined = readDocument(outlineDocument());
    QVERIFY(plain && outlined);

    PDFBookmarkManager manager(nullptr);
    manager.setGenerateBookmarksAutomatically(generate);
    manager.setDocument(pdf::PDFModifiedDocument(plain, nullptr, pdf::PDFModifiedDocument::Reset));
    QVERIFY(manager.getBookmarks().empty());

    QSignalSpy aboutToChange(&manager, &PDFBookmarkManager::bookmarksAboutToBeChanged);
    QSignalSpy changed(&manager, &PDFBookmarkManager::bookmarksChanged);
    manager.setDocument(pdf::PDFModifiedDocument(outlined, nullptr, flags));

    QCOMPARE(describe(manager.getBookmarks()), expected);
    QCOMPARE(manager.getDocument(), outlined.data());
    QCOMPARE(aboutToChange.count(), 1);
    QCOMPARE(changed.count(), 1);
}

void ControllerBookmarksTest::switchingGeneration()
{
    const pdf::PDFDocumentPointer outlined = readDocument(outlineDocument());
    QVERIFY(outlined);

    PDFBookmarkManager manager(nullptr);
    manager.setGenerateBookmarksAutomatically(false);
    manager.setDocument(pdf::PDFModifiedDocument(outlined, nullptr, pdf::PDFModifiedDocument::Reset));
    QCOMPARE(describe(manager.getBookmarks()), QString());

    QSignalSpy changed(&manager, &PDFBookmarkManager::bookmarksChanged);
    manager.setGenerateBookmarksAutomatically(true);
    QCOMPARE(describe(manager.getBookmarks()), AllAutomatic);
    QCOMPARE(changed.count(), 1);

    // The same value again changes nothing and says nothing.
    manager.setGenerateBookmarksAutomatically(true);
    QCOMPARE(changed.count(), 1);

    manager.setGenerateBookmarksAutomatically(false);
    QCOMPARE(describe(manager.getBookmarks()), QString());
    QCOMPARE(changed.count(), 2);

    // Without a document there is nothing to make.
    manager.setDocument(pdf::PDFModifiedDocument());
    manager.setGenerateBookmarksAutomatically(true);
    QCOMPARE(describe(manager.getBookmarks()), QString());
}

void ControllerBookmarksTest::controllerInstallsBookmarks()
{
    TestWindow window(PDFProgramController::AllFeatures);
    PDFProgramController* controller = window.controller();

    // Automatic generation is on by default, and the command shows it.
    QVERIFY(window.action(PDFActionManager::BookmarkAutoGenerate)->isChecked());
    QVERIFY(controller->getBookmarkManager()->isGeneratingBookmarksAutomatically());

    const pdf::PDFDocumentPointer outlined = readDocument(outlineDocument());
    QVERIFY(outlined);
    PDFProgramControllerTestAccess::installAsRead(controller, outlined);
    QCOMPARE(describe(controller->getBookmarkManager()->getBookmarks()), AllAutomatic);
}

QTEST_MAIN(ControllerBookmarksTest)
#include "test_controller_bookmarks.moc"
