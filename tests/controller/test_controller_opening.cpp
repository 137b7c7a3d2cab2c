// SPDX-License-Identifier: AGPL-3.0-or-later
// Opening files: reading in the background, passwords, errors, which tab a
// file goes to, and the automatic refresh when the file changes on disk.

#include "controllerfixture.h"
#include "modalanswerer.h"

#include "controller/pdfrecentfilemanager.h"
#include "controller/pdfundoredomanager.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QMutex>
#include <QtCore/QScopeGuard>
#include <QtCore/QSemaphore>
#include <QtConcurrent/QtConcurrentRun>
#include <QtGui/QPaintEvent>
#include <QtGui/QPainter>

#include <unistd.h>

using namespace controllerfixture;
using tarntest::ModalAnswerer;

// Opens files through a real controller and window, and checks the resulting document, tabs,
// messages and preview. Reading runs in the background, so a test starts it with openDocument()
// and then waits; what must happen without reading is checked before any wait. Expected dialogs
// are queued in a ModalAnswerer beforehand, since they appear while the test is waiting. The
// preview tests hold the reading at a known point or drive its stages through the controller's
// test access. The refresh tests rewrite the opened file on disk and watch whether the document
// object or its page count changes. Each test works in its own scratch folder, made in init().
class ControllerOpeningTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void opensInTheBackground();
    void encryptedAsksUntilRightOrCancel_data();
    void encryptedAsksUntilRightOrCancel();
    void badInputShowsTheReadError_data();
    void badInputShowsTheReadError();
    void failedOpenWithOtherTabsDropsThePreparedTab();
    void samePathSwitchesInsteadOfReading();
    void emptyTabIsReused();
    void reloadReadsAgainIntoTheSameTab();
    void secondOpenWhileReadingIsRefused();
    void firstPageShowsWhileReading();
    void failedReadingRemovesThePreview();
    void previewDrawnAheadIsShownAsDrawn_data();
    void previewDrawnAheadIsShownAsDrawn();
    void encryptedFirstPageWaitsForThePassword_data();
    void encryptedFirstPageWaitsForThePassword();
    void lastPageIsRestored();
    void relativePathIsRememberedAbsolute();

    void watcherFollowsTheAction();
    void identicalRewriteDoesNotRefresh();
    void newContentRefreshesAndEmptiesUndo();
    void unsavedChangesWinOverTheFile();
    void damagedReplacementChangesNothing();
    void replacedByRenameKeepsWatching();

private:
    QString writeFixture(const QString& name, const QByteArray& bytes);
    QString encryptedFixture();

    QString m_dir;
};

void ControllerOpeningTest::initTestCase()
{
    prepareApplication();
}

void ControllerOpeningTest::init()
{
    // init() runs before every data row, but the name depends on the function only, so the rows of
    // one test use the same folder name.
    m_dir = tarntest::makeScratchDir(QStringLiteral("opening-%1").arg(QTest::currentTestFunction()));
}

QString ControllerOpeningTest::writeFixture(const QString& name, const QByteArray& bytes)
{
    const QString path = m_dir + QLatin1Char('/') + name;
    // QVERIFY returns without a value when it fails, so it does not fit a helper that returns a
    // string. A failed write is only reported here and shows up when the test uses the path.
    if (!tarntest::writeFile(path, bytes))
    {
        qWarning() << "cannot write" << path;
    }
    return path;
}

QString ControllerOpeningTest::encryptedFixture()
{
    const QString plain = writeFixture("plain-for-encryption.pdf", textDocument(2));
    const QString encrypted = m_dir + "/encrypted.pdf";
    // The plain document is written first because qpdf needs an input file. The arguments before
    // "--" are the user password, the owner password and the key length. A failure is only logged,
    // and the path is returned in any case.
    const tarntest::ProcessResult result = tarntest::runProcess("qpdf", { "--encrypt", "secret", "owner", "256", "--", plain, encrypted });
    if (result.exitCode != 0)
    {
        qWarning() << result.standardError;
    }
    return encrypted;
}

void ControllerOpeningTest::opensInTheBackground()
{
    TestWindow window(PDFProgramController::AllFeatures);
    const QString path = writeFixture("three.pdf", textDocument(3));

    // The call returns while the reading is still going on; nothing about the document may be
    // checked before the wait below.
    window.controller()->openDocument(path);
    waitForReading(window.controller());

    QVERIFY(window.controller()->getDocument());
    QCOMPARE(window.controller()->getDocument()->getCatalog()->getPageCount(), size_t(3));
    QCOMPARE(window.controller()->getFileInfo().absoluteFilePath, QFileInfo(path).absoluteFilePath());
    QCOMPARE(window.controller()->getDocumentTabCount(), 1);
    // The window records its calls as text, with the message and its number joined by colons, so
    // the whole call is compared as one string.
    QVERIFY(window.m_calls.contains(QStringLiteral("status:Document 'three.pdf' was successfully loaded!:4000")));
    QVERIFY(window.isEnabled());
    // Together with the enabled window this shows that no waiting state is left behind once the
    // reading has ended.
    QVERIFY(!QGuiApplication::overrideCursor());
}

void ControllerOpeningTest::encryptedAsksUntilRightOrCancel_data()
{
    QTest::addColumn<QStringList>("answers");   // "" = cancel
    QTest::addColumn<bool>("opened");
    QTest::addColumn<int>("questions");

    QTest::newRow("right at once") << QStringList{ "secret" } << true << 1;
    // Each answer costs one question, so a wrong password followed by the right one gives two.
    QTest::newRow("wrong, then right") << QStringList{ "nope", "secret" } << true << 2;
    QTest::newRow("cancel") << QStringList{ QString() } << false << 1;
    QTest::newRow("wrong, then cancel") << QStringList{ "nope", QString() } << false << 2;
}

void ControllerOpeningTest::encryptedAsksUntilRightOrCancel()
{
    QFETCH(QStringList, answers);
    QFETCH(bool, opened);
    QFETCH(int, questions);

    TestWindow window(PDFProgramController::AllFeatures);
    const QString path = encryptedFixture();

    ModalAnswerer answerer;
    for (const QString& answer : answers)
    {
        // The second argument tells whether the dialog is accepted: an empty answer cancels it,
        // any other one is entered and confirmed.
        answerer.inputDialog(answer, !answer.isEmpty());
    }

    window.controller()->openDocument(path);
    waitForReading(window.controller());

    // Also proves that the asking stops: after the right password or a cancel, no further question
    // may come.
    QCOMPARE(answerer.seen().size(), questions);
    // Asked again, the prompt says the password given was wrong.
    for (qsizetype i = 0; i < answerer.seen().size(); ++i)
    {
        const ModalAnswerer::Seen& seen = answerer.seen().at(i);
        QCOMPARE(seen.title, QStringLiteral("Encrypted document"));
        QCOMPARE(seen.text, i == 0 ? QStringLiteral("Enter password to access document content")
                                   : QStringLiteral("The password you entered is wrong.\nEnter password to access document content"));
    }
    QCOMPARE(answerer.unexpectedCount(), 0);
    QCOMPARE(window.controller()->getDocument() != nullptr, opened);
    // Cancel shows nothing and leaves the one (empty) tab.
    QCOMPARE(window.controller()->getDocumentTabCount(), 1);
}

void ControllerOpeningTest::badInputShowsTheReadError_data()
{
    // Only a word is passed on, because the data function runs before init() and the scratch
    // folder of this test does not exist yet. The test itself turns the word into a path.
    QTest::addColumn<QString>("kind");
    QTest::newRow("not a PDF") << "text";
    QTest::newRow("truncated PDF") << "truncated";
    QTest::newRow("missing file") << "missing";
    QTest::newRow("folder") << "folder";
    QTest::newRow("unreadable file") << "unreadable";
    QTest::newRow("empty file") << "empty";
}

void ControllerOpeningTest::badInputShowsTheReadError()
{
    QFETCH(QString, kind);

    QString path;
    if (kind == "text")
    {
        path = writeFixture("notes.pdf", "These are plain notes, not a PDF document.\n");
    }
    else if (kind == "truncated")
    {
        // 24 bytes keep the beginning of a real document but cut off nearly all of its objects and
        // its end.
        path = writeFixture("truncated.pdf", textDocument(3).left(24));
    }
    else if (kind == "missing")
    {
        path = m_dir + "/does-not-exist.pdf";
    }
    else if (kind == "folder")
    {
        path = m_dir + "/folder.pdf";
        QVERIFY(QDir().mkpath(path));
    }
    else if (kind == "unreadable")
    {
        // Permission bits do not stop the superuser from reading, so the case could not fail as
        // expected there.
        if (geteuid() == 0)
        {
            QSKIP("Every file is readable for the superuser.");
        }
        path = writeFixture("locked.pdf", textDocument(1));
        // An empty permission set takes away every read and write bit, the owner's included.
        QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions()));
    }
    else
    {
        path = writeFixture("empty.pdf", QByteArray());
    }

    TestWindow window(PDFProgramController::AllFeatures);
    // A good document is opened first, so there is a tab to come back to when the second opening
    // fails.
    const QString good = writeFixture("good.pdf", textDocument(2));
    window.controller()->openDocument(good);
    waitForReading(window.controller());
    QCOMPARE(window.controller()->getDocumentTabCount(), 1);
    const pdf::PDFDocument* goodDocument = window.controller()->getDocument();

    ModalAnswerer answerer;
    answerer.messageBox(QMessageBox::Ok);
    window.controller()->openDocument(path);
    waitForReading(window.controller());

    QCOMPARE(answerer.seen().size(), 1);
    QCOMPARE(answerer.lastTitle(), QStringLiteral("Tarn Test"));
    QVERIFY2(answerer.lastText().startsWith(QStringLiteral("Document read error: ")), qPrintable(answerer.lastText()));
    // The message must say more than its fixed beginning, so the reason given by the reader has to
    // be present.
    QVERIFY(answerer.lastText().size() > QStringLiteral("Document read error: ").size());

    // The other tab is shown again, as it was.
    QCOMPARE(window.controller()->getDocumentTabCount(), 1);
    QCOMPARE(window.controller()->getDocument(), goodDocument);
    QCOMPARE(window.controller()->getFileInfo().fileName, QStringLiteral("good.pdf"));
}

void ControllerOpeningTest::failedOpenWithOtherTabsDropsThePreparedTab()
{
    TestWindow window(PDFProgramController::AllFeatures);
    const QString first = writeFixture("first.pdf", textDocument(1));
    const QString second = writeFixture("second.pdf", textDocument(2));
    // The header looks like a PDF, so the failure comes from the content behind it.
    const QString broken = writeFixture("broken.pdf", "%PDF-1.7\nnothing else\n");

    // Only tab, failure: the empty tab stays.
    {
        // The block ends the life of this answerer before the next one is created, so each counts
        // its own messages from zero.
        ModalAnswerer answerer;
        answerer.messageBox(QMessageBox::Ok);
        window.controller()->openDocument(broken);
        waitForReading(window.controller());
        QCOMPARE(answerer.seen().size(), 1);
        QCOMPARE(window.controller()->getDocumentTabCount(), 1);
        QVERIFY(!window.controller()->getDocument());
    }

    window.controller()->openDocument(first);
    waitForReading(window.controller());
    window.controller()->openDocument(second);
    waitForReading(window.controller());
    QCOMPARE(window.controller()->getDocumentTabCount(), 2);
    // Moves away from the last tab on purpose. A return to tab 0 after the failure then shows that
    // the earlier current tab was remembered, and not just the neighbour of the dropped one.
    window.controller()->switchToDocumentTab(0);
    QCOMPARE(window.controller()->getFileInfo().fileName, QStringLiteral("first.pdf"));

    ModalAnswerer answerer;
    answerer.messageBox(QMessageBox::Ok);
    window.controller()->openDocument(broken);
    waitForReading(window.controller());

    QCOMPARE(answerer.seen().size(), 1);
    QCOMPARE(window.controller()->getDocumentTabCount(), 2);
    QCOMPARE(window.controller()->getCurrentDocumentTab(), 0);
    QCOMPARE(window.controller()->getFileInfo().fileName, QStringLiteral("first.pdf"));
    const auto tabs = window.controller()->getDocumentTabs();
    QCOMPARE(tabs[0].title, QStringLiteral("first.pdf"));
    QCOMPARE(tabs[1].title, QStringLiteral("second.pdf"));
}

void ControllerOpeningTest::samePathSwitchesInsteadOfReading()
{
    TestWindow window(PDFProgramController::AllFeatures);
    const QString first = writeFixture("a.pdf", textDocument(1));
    const QString second = writeFixture("b.pdf", textDocument(2));

    window.controller()->openDocument(first);
    waitForReading(window.controller());
    const pdf::PDFDocument* firstDocument = window.controller()->getDocument();
    window.controller()->openDocument(second);
    waitForReading(window.controller());
    QCOMPARE(window.controller()->getCurrentDocumentTab(), 1);

    // Through another spelling of the same path: switches, reads nothing.
    window.controller()->openDocument(m_dir + "/./a.pdf");
    // Checked right after the call, with no wait between: a reading that had been started would
    // still be running here. The unchanged document pointer confirms it.
    QVERIFY(!window.controller()->isReadingDocument());
    QCOMPARE(window.controller()->getCurrentDocumentTab(), 0);
    QCOMPARE(window.controller()->getDocument(), firstDocument);
    QCOMPARE(window.controller()->getDocumentTabCount(), 2);

    // The file of the current tab: nothing at all.
    window.controller()->openDocument(first);
    QVERIFY(!window.controller()->isReadingDocument());
    QCOMPARE(window.controller()->getDocument(), firstDocument);
    QCOMPARE(window.controller()->getDocumentTabCount(), 2);
}

void ControllerOpeningTest::emptyTabIsReused()
{
    TestWindow window(PDFProgramController::AllFeatures);
    const QString first = writeFixture("a.pdf", textDocument(1));
    const QString second = writeFixture("b.pdf", textDocument(2));

    window.controller()->openDocument(first);
    waitForReading(window.controller());
    // Closing the only document leaves one empty tab, and the next file must go into that one
    // instead of adding a second.
    window.controller()->closeDocument();
    QCOMPARE(window.controller()->getDocumentTabCount(), 1);

    window.controller()->openDocument(second);
    waitForReading(window.controller());
    QCOMPARE(window.controller()->getDocumentTabCount(), 1);
    QCOMPARE(window.controller()->getFileInfo().fileName, QStringLiteral("b.pdf"));
}

void ControllerOpeningTest::reloadReadsAgainIntoTheSameTab()
{
    TestWindow window(PDFProgramController::AllFeatures);
    const QString path = writeFixture("a.pdf", textDocument(1));
    const QString other = writeFixture("b.pdf", textDocument(1));

    window.controller()->openDocument(path);
    waitForReading(window.controller());
    window.controller()->openDocument(other);
    waitForReading(window.controller());

    QVERIFY(tarntest::writeFile(path, textDocument(4)));
    // The current tab is 1 at this point, holding b.pdf. The reload must find the tab of the given
    // path, bring it to the front and show four pages where there was one, without adding a tab.
    window.controller()->reloadDocument(path);
    waitForReading(window.controller());

    QCOMPARE(window.controller()->getDocumentTabCount(), 2);
    QCOMPARE(window.controller()->getCurrentDocumentTab(), 0);
    QCOMPARE(window.controller()->getDocument()->getCatalog()->getPageCount(), size_t(4));
}

void ControllerOpeningTest::secondOpenWhileReadingIsRefused()
{
    TestWindow window(PDFProgramController::AllFeatures);
    const QString first = writeFixture("a.pdf", textDocument(1));
    const QString second = writeFixture("b.pdf", textDocument(2));

    // The password question keeps the first reading running.
    const QString encrypted = encryptedFixture();
    ModalAnswerer answerer;
    answerer.inputDialog("secret");
    window.controller()->openDocument(encrypted);
    QVERIFY(window.controller()->isReadingDocument());
    // No event loop has run since the first call, so the encrypted file is still being read. The
    // second request is dropped, not queued: after the wait there is one tab, and it holds
    // encrypted.pdf.
    window.controller()->openDocument(second);
    waitForReading(window.controller());

    QCOMPARE(window.controller()->getDocumentTabCount(), 1);
    QCOMPARE(window.controller()->getFileInfo().fileName, QStringLiteral("encrypted.pdf"));
    QVERIFY(window.controller()->getDocument());
    Q_UNUSED(first);
}

namespace
{

// Dark pixels of the widget's image inside the rectangle: the page's ink.
int inkInside(const QImage& picture, const QRect& rect)
{
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    // Cutting the area to the image keeps pixel() within bounds. An area wholly outside is empty,
    // the loops do not run and the count is 0.
    const QRect area = rect.intersected(image.rect());
    int dark = 0;
    // QRect::bottom() and right() name the last row and column inside the rectangle, hence the
    // comparison with <=.
    for (int y = area.top(); y <= area.bottom(); ++y)
    {
        for (int x = area.left(); x <= area.right(); ++x)
        {
            // Only clearly dark pixels count: a gray value below 96 out of 255 lets text through
            // but leaves out the paper and light shades.
            if (qGray(image.pixel(x, y)) < 96)
            {
                ++dark;
            }
        }
    }
    return dark;
}

int inkInside(QWidget* widget, const QRect& rect)
{
    // grab() renders the widget at this moment, so the count reflects its present state and not an
    // earlier painting.
    return inkInside(widget->grab().toImage(), rect);
}

// The page a reader of these bytes prepares, as its worker hands it over.
pdf::PDFPreparedPage preparedPage(const QByteArray& bytes)
{
    // The callback may run on another thread than the loop below, so both sides take the lock
    // before touching the page.
    QMutex mutex;
    pdf::PDFPreparedPage prepared;
    // The password function always refuses, so this helper serves documents that open without a
    // question.
    pdf::PDFDocumentReader reader(nullptr, [](bool* ok) { *ok = false; return QString(); }, true, false);
    // The page to prepare and the callback have to be set before the reading starts, since the
    // page is handed over in its course.
    reader.setFirstViewedPage(0, pdf::PDFRenderer::getDefaultFeatures());
    reader.setFirstPageReadyCallback([&](const pdf::PDFPreparedPage& page) {
        QMutexLocker lock(&mutex);
        prepared = page;
    });
    reader.readFromBuffer(bytes);
    // Polls up to 500 times with 10 ms between, about 5 seconds. The lock is released before each
    // sleep so that the callback can get in. If no page arrives, an invalid one is returned, which
    // is why the callers test isValid().
    for (int i = 0; i < 500; ++i)
    {
        {
            QMutexLocker lock(&mutex);
            if (prepared.isValid())
            {
                return prepared;
            }
        }
        QThread::msleep(10);
    }
    return prepared;
}

}   // namespace

void ControllerOpeningTest::firstPageShowsWhileReading()
{
    if (QThread::idealThreadCount() < 2)
    {
        QSKIP("The first page is prepared beside the reading only with several threads.");
    }
    TestWindow window(PDFProgramController::AllFeatures);
    window.show();
    // Without an exposed window there is no dependable painting, and the ink counts below would
    // mean nothing.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QString path = writeFixture("five.pdf", textDocument(5, "Held Back Manual"));

    // The reading stops where the object table is being read, after the first page was handed on.
    QSemaphore hold;
    std::atomic_bool held = false;
    QObject context;
    // The direct connection runs the handler on the thread that reports the progress, so acquiring
    // the empty semaphore stops the reading itself. A queued one would run on the test's thread
    // and block that instead. exchange() lets only the first report wait; later ones pass.
    connect(window.progress(), &pdf::PDFProgress::progressStarted, &context, [&](pdf::ProgressStartupInfo) {
        if (!held.exchange(true))
        {
            hold.acquire();
        }
    }, Qt::DirectConnection);
    // If a check fails and leaves the test early, the held reading must still be let go, or it
    // would wait for good. The guard is declared after the semaphore, so it runs while the
    // semaphore still exists.
    auto releaseGuard = qScopeGuard([&]() {
        if (held)
        {
            hold.release();
        }
    });

    window.controller()->openDocument(path);
    // The wait runs the event loop, which the controller needs to receive the page from the
    // reading.
    QTRY_VERIFY_WITH_TIMEOUT(window.proxy()->hasPreview(), 10000);
    QVERIFY(held);
    QVERIFY(window.controller()->isReadingDocument());
    QVERIFY(!window.controller()->getDocument());
    // The view already knows all five pages and the title comes from the document, although no
    // document has been installed.
    QCOMPARE(window.proxy()->getPageCount(), size_t(5));
    QVERIFY(window.m_calls.contains(QStringLiteral("updateUI(true)")));
    QVERIFY2(window.windowTitle().startsWith(QStringLiteral("Held Back Manual")), qPrintable(window.windowTitle()));

    QWidget* drawWidget = window.controller()->getPdfWidget()->getDrawWidget();
    const QRect previewRect = window.proxy()->getPageRect(0);
    QVERIFY(!previewRect.isEmpty());
    QVERIFY2(inkInside(drawWidget, previewRect) > 20, "the preview shows the page's text");
    // The second page has its place in the layout, but nothing is drawn there: the preview holds
    // the content of the first page only.
    QCOMPARE(inkInside(drawWidget, window.proxy()->getPageRect(1)), 0);

    // The guard is dismissed before the release by hand, otherwise the semaphore would be released
    // twice.
    releaseGuard.dismiss();
    hold.release();
    waitForReading(window.controller());
    QVERIFY(window.controller()->getDocument());
    QVERIFY(!window.proxy()->hasPreview());
    QCOMPARE(window.proxy()->getPageCount(), size_t(5));
    // The real layout puts the page where the preview was; its image is there at once.
    QCOMPARE(window.proxy()->getPageRect(0), previewRect);
    QVERIFY(inkInside(drawWidget, previewRect) > 20);
}

void ControllerOpeningTest::failedReadingRemovesThePreview()
{
    if (QThread::idealThreadCount() < 2)
    {
        QSKIP("The first page is prepared beside the reading only with several threads.");
    }
    // The page is prepared by a separate reader, so the test can hand it to the controller at
    // moments of its own choosing.
    const pdf::PDFPreparedPage page = preparedPage(textDocument(3));
    QVERIFY(page.isValid());
    QCOMPARE(page.pageCount, pdf::PDFInteger(3));

    TestWindow window(PDFProgramController::AllFeatures);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QWidget* drawWidget = window.controller()->getPdfWidget()->getDrawWidget();

    std::atomic_bool release = false;
    // Starts a reading that the test controls; the same flag is passed on when it is finished
    // below. The serial number is taken afterwards, because it must be that of this reading.
    pdfviewer::PDFProgramControllerTestAccess::startReading(window.controller(), &release);
    const quint64 serial = pdfviewer::PDFProgramControllerTestAccess::readingSerial(window.controller());

    // A page of an earlier reading is not shown.
    pdfviewer::PDFProgramControllerTestAccess::showPreview(window.controller(), serial - 1, page);
    QVERIFY(!window.proxy()->hasPreview());

    pdfviewer::PDFProgramControllerTestAccess::showPreview(window.controller(), serial, page);
    QVERIFY(window.proxy()->hasPreview());
    QCOMPARE(window.proxy()->getPageCount(), size_t(3));
    const QRect previewRect = window.proxy()->getPageRect(0);
    QVERIFY(inkInside(drawWidget, previewRect) > 20);

    ModalAnswerer answerer;
    answerer.messageBox(QMessageBox::Ok);
    // The failure is put together by hand, so it arrives exactly while the preview is shown.
    PDFProgramController::AsyncReadingResult failed;
    failed.result = pdf::PDFDocumentReader::Result::Failed;
    failed.errorMessage = QStringLiteral("broken");
    pdfviewer::PDFProgramControllerTestAccess::finishReadingWith(window.controller(), &release, failed);

    QCOMPARE(answerer.seen().size(), 1);
    QVERIFY(!window.proxy()->hasPreview());
    // The layout made for the preview goes too: the three pages become none, the ink disappears
    // and the title falls back to the program's name.
    QCOMPARE(window.proxy()->getPageCount(), size_t(0));
    QCOMPARE(inkInside(drawWidget, previewRect), 0);
    QCOMPARE(window.windowTitle(), QGuiApplication::applicationDisplayName());

    // Its page arriving late shows nothing either.
    pdfviewer::PDFProgramControllerTestAccess::showPreview(window.controller(), serial, page);
    QVERIFY(!window.proxy()->hasPreview());
}

namespace
{

// Notes the regions the draw widget paints while the view shows a preview.
class PreviewPaints : public QObject
{
public:
    explicit PreviewPaints(pdf::PDFDrawWidgetProxy* proxy) : m_proxy(proxy) {}

    QRegion painted;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A filter sees the event before the widget does, so the question whether a preview is
        // shown is answered for the moment the painting begins.
        if (event->type() == QEvent::Paint && m_proxy->hasPreview())
        {
            // The regions are added up, so a page painted in several pieces still counts as
            // covered.
            painted += static_cast<QPaintEvent*>(event)->region();
        }
        // The base class lets the event pass, so the widget paints as usual while being observed.
        return QObject::eventFilter(watched, event);
    }

private:
    pdf::PDFDrawWidgetProxy* m_proxy;
};

}   // namespace

void ControllerOpeningTest::previewDrawnAheadIsShownAsDrawn_data()
{
    QTest::addColumn<double>("zoomAfterDrawing");   // 0: the view keeps the zoom it had
    QTest::addColumn<bool>("drawnImageShown");
    QTest::newRow("same zoom") << 0.0 << true;
    // The image was drawn for the old zoom and no longer fits, so the page has to be drawn anew.
    QTest::newRow("zoom changed meanwhile") << 1.7 << false;
}

void ControllerOpeningTest::previewDrawnAheadIsShownAsDrawn()
{
    QFETCH(double, zoomAfterDrawing);
    QFETCH(bool, drawnImageShown);
    if (QThread::idealThreadCount() < 2)
    {
        QSKIP("The first page is prepared beside the reading only with several threads.");
    }
    pdf::PDFPreparedPage page = preparedPage(textDocument(3));
    QVERIFY(page.isValid());

    TestWindow window(PDFProgramController::AllFeatures);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QWidget* drawWidget = window.controller()->getPdfWidget()->getDrawWidget();

    // Drawn off this thread, as the reading's worker does.
    const std::function<void(pdf::PDFPreparedPage*)> draw = window.proxy()->createPreviewPainter();
    // The lambda refers to local variables, so the test waits for it to finish before going on.
    QtConcurrent::run([&]() { draw(&page); }).waitForFinished();
    QVERIFY(!page.image.isNull());
    QVERIFY(inkInside(page.image, page.image.rect()) > 20);
    // A mark that only the drawn image has tells which image the view shows.
    QPainter(&page.image).fillRect(QRect(10, 10, 30, 30), Qt::blue);
    if (zoomAfterDrawing > 0.0)
    {
        window.proxy()->zoom(zoomAfterDrawing);
    }

    std::atomic_bool release = false;
    pdfviewer::PDFProgramControllerTestAccess::startReading(window.controller(), &release);
    // The guards run in reverse order: the event filter is removed before its object is destroyed,
    // and the reading is finished before the flag it was started with goes away. This also holds
    // when a check fails midway.
    auto finish = qScopeGuard([&]() { pdfviewer::PDFProgramControllerTestAccess::finishReading(window.controller(), &release); });
    // Paintings still pending from before are worked off first, so that those noted by the filter
    // come from showing the preview.
    QCoreApplication::processEvents();
    PreviewPaints paints(window.proxy());
    drawWidget->installEventFilter(&paints);
    auto removeFilter = qScopeGuard([&]() { drawWidget->removeEventFilter(&paints); });
    pdfviewer::PDFProgramControllerTestAccess::showPreview(window.controller(),
                                                           pdfviewer::PDFProgramControllerTestAccess::readingSerial(window.controller()), page);
    QVERIFY(window.proxy()->hasPreview());
    const QRect rect = window.proxy()->getPageRect(0);
    // No event loop ran: the page was painted while being shown, not after the rest of the window.
    QVERIFY2(paints.painted.contains(rect.intersected(drawWidget->rect())), "the page in view was painted at once");
    if (drawnImageShown)
    {
        // The image must have exactly as many pixels as the page covers on the screen. A page
        // rectangle 600 wide at a device pixel ratio of 2 needs an image 1200 wide, and any other
        // size would have to be scaled.
        QCOMPARE(page.image.size(), (QSizeF(rect.size()) * drawWidget->devicePixelRatioF()).toSize());
    }
    const QImage shown = drawWidget->grab().toImage();
    // The blue mark covers 10 to 39 in both directions, so the point (20, 20) lies well inside it.
    const QColor corner = shown.pixelColor(rect.topLeft() + QPoint(20, 20));
    // Works both ways: blue must be there when the drawn image is used, and must be missing when
    // the page was drawn again. The text has to be visible in either case.
    QCOMPARE(corner == QColor(Qt::blue), drawnImageShown);
    QVERIFY(inkInside(shown, rect) > 20);
}

void ControllerOpeningTest::encryptedFirstPageWaitsForThePassword_data()
{
    QTest::addColumn<QString>("userPassword");
    QTest::addColumn<bool>("ownerOnly");
    QTest::addColumn<QString>("answer");   // empty: opens without asking
    QTest::newRow("user password") << QStringLiteral("secret") << false << QStringLiteral("secret");
    // Here the reader is told to insist on the owner password, so it has to ask for one.
    QTest::newRow("owner password over an empty user one") << QString() << true << QStringLiteral("owner");
    QTest::newRow("empty user password") << QString() << false << QString();
}

void ControllerOpeningTest::encryptedFirstPageWaitsForThePassword()
{
    QFETCH(QString, userPassword);
    QFETCH(bool, ownerOnly);
    QFETCH(QString, answer);
    if (QThread::idealThreadCount() < 2)
    {
        QSKIP("The first page is prepared beside the reading only with several threads.");
    }
    const QString plain = writeFixture("plain.pdf", textDocument(2));
    const QString encrypted = m_dir + "/encrypted.pdf";
    const tarntest::ProcessResult made = tarntest::runProcess("qpdf", { "--encrypt", userPassword, "owner", "256", "--", plain, encrypted });
    QVERIFY2(made.exitCode == 0, qPrintable(made.standardError));

    // The reading is held where the password is asked for, and, for the
    // document that asks for none, where its objects are read: long enough
    // for a page prepared from the bytes alone to arrive.
    QMutex mutex;
    pdf::PDFPreparedPage prepared;
    // Tells whether a page was handed over before the password was given. It is set from two
    // places, the password function and the page callback, and therefore changed only under the
    // lock.
    bool preparedBeforePassword = false;
    bool passwordGiven = false;
    int questions = 0;
    // Takes the lock itself, so it must not be called while the caller already holds it.
    auto prepareArrived = [&]() {
        QMutexLocker lock(&mutex);
        return prepared.isValid();
    };
    pdf::PDFProgress progress(nullptr);
    QObject context;
    // Through the direct connection the sleep delays the thread that reports the progress, which
    // is the one reading.
    connect(&progress, &pdf::PDFProgress::progressStarted, &context, [&](pdf::ProgressStartupInfo) { QThread::msleep(300); }, Qt::DirectConnection);
    pdf::PDFDocumentReader reader(&progress, [&](bool* ok) {
        ++questions;
        // The sleep comes before the lock is taken; otherwise a page arriving too early could not
        // be recorded during the pause and would go unnoticed.
        QThread::msleep(300);
        QMutexLocker lock(&mutex);
        // Catches a page that came during the pause. One arriving later is judged in the page
        // callback by passwordGiven, which is set under the same lock, so no gap is left between
        // the two.
        preparedBeforePassword = preparedBeforePassword || prepared.isValid();
        passwordGiven = true;
        *ok = true;
        return answer;
    }, true, ownerOnly);
    reader.setFirstViewedPage(0, pdf::PDFRenderer::getDefaultFeatures());
    reader.setFirstPageReadyCallback([&](const pdf::PDFPreparedPage& page) {
        QMutexLocker lock(&mutex);
        prepared = page;
        preparedBeforePassword = preparedBeforePassword || !passwordGiven;
    });
    // This call reads on the test's own thread and returns when the document is complete, but the
    // prepared page may still be under way then.
    const pdf::PDFDocument document = reader.readFromFile(encrypted);
    QVERIFY2(reader.isSuccessfull(), qPrintable(reader.getErrorMessage()));
    QCOMPARE(questions, answer.isEmpty() ? 0 : 1);
    // The waiting has to be over before the lock is taken below: the condition locks the same
    // mutex, which is not recursive.
    QTRY_VERIFY_WITH_TIMEOUT(prepareArrived(), 10000);
    QMutexLocker lock(&mutex);
    // Where no question is asked, passwordGiven stays false and an arriving page sets the mark, so
    // it says something only for the other rows.
    if (!answer.isEmpty())
    {
        QVERIFY(!preparedBeforePassword);
    }
    QCOMPARE(prepared.pageCount, pdf::PDFInteger(2));
    // PDF coordinates grow upwards while image rows grow downwards. The transform turns y into 792
    // - y, so the top edge of the page at 792 lands in row 0.
    const QImage image = prepared.render(QSize(612, 792), QTransform(1, 0, 0, -1, 0, 792));
    QVERIFY(!image.isNull());
    QVERIFY(inkInside(image, image.rect()) > 20);
}

void ControllerOpeningTest::lastPageIsRestored()
{
    const QString path = writeFixture("long.pdf", textDocument(6));
    {
        // The first window lives only in this block, so the second one cannot take the page from
        // it and must rely on what was remembered when the document was closed.
        TestWindow window(PDFProgramController::AllFeatures);
        window.show();
        window.controller()->setDocumentMemorySettings(true, true);
        window.controller()->openDocument(path);
        waitForReading(window.controller());
        window.proxy()->goToPage(4);
        // Lets the view take in the jump before closing. Page indexes count from 0, so 4 is the
        // fifth of the six pages.
        QCoreApplication::processEvents();
        window.controller()->closeDocument();
    }

    TestWindow window(PDFProgramController::AllFeatures);
    window.show();
    window.controller()->setDocumentMemorySettings(true, true);
    window.controller()->openDocument(path);
    waitForReading(window.controller());
    // The page may be restored a little after the reading has ended, so the comparison is repeated
    // until it holds or times out.
    QTRY_COMPARE(window.controller()->getCurrentPageIndex(), pdf::PDFInteger(4));
}

// The automatic refresh ------------------------------------------------------

// A file named relative to the working folder, as on the command line.
void ControllerOpeningTest::relativePathIsRememberedAbsolute()
{
    const QString absolute = QDir(m_dir).absoluteFilePath("sub/a.pdf");
    QVERIFY(QDir().mkpath(m_dir + "/sub"));
    QVERIFY(tarntest::writeFile(absolute, textDocument(2)));
    const QString elsewhere = tarntest::makeScratchDir("opening-elsewhere");
    const QString startFolder = QDir::currentPath();
    // The working folder belongs to the whole process, so it is put back even when a check fails,
    // or later tests would start in the wrong place.
    auto restoreFolder = qScopeGuard([startFolder]() { QDir::setCurrent(startFolder); });

    TestWindow window(PDFProgramController::AllFeatures);
    PDFProgramController* controller = window.controller();
    pdfviewer::PDFRecentFileManager* recent = controller->getRecentFileManager();
    QVERIFY(QDir::setCurrent(m_dir));
    openAndWait(controller, "sub/a.pdf");
    QVERIFY(controller->getDocument());
    QCOMPARE(recent->getRecentFiles().front(), absolute);
    // The menu entry carries the path as its data, so this must be absolute as well and not just
    // the stored list.
    QCOMPARE(recent->getActions().front()->data().toString(), absolute);

    // From another folder the entry still names the file.
    QVERIFY(QDir::setCurrent(elsewhere));
    // The tab is closed first, because opening a file that is still open would only switch to its
    // tab and would not test the path.
    controller->closeDocumentTab(controller->getCurrentDocumentTab());
    QVERIFY(!controller->getDocument());
    recent->getActions().front()->trigger();
    waitForReading(controller);
    QVERIFY(controller->getDocument());
    QCOMPARE(controller->getFileInfo().absoluteFilePath, absolute);
    // Opening the file again through its entry must not add a second one under another spelling.
    QCOMPARE(recent->getRecentFiles(), QStringList{ absolute });

    // A file that is gone fails in the reading, and its entry stays.
    controller->closeDocumentTab(controller->getCurrentDocumentTab());
    QVERIFY(QFile::remove(absolute));
    ModalAnswerer answerer;
    answerer.messageBox(QMessageBox::Ok);
    recent->getActions().front()->trigger();
    waitForReading(controller);
    QCOMPARE(answerer.seen().size(), 1);
    QVERIFY2(answerer.lastText().startsWith("Document read error: "), qPrintable(answerer.lastText()));
    QVERIFY(!controller->getDocument());
    QCOMPARE(recent->getRecentFiles(), QStringList{ absolute });
    QVERIFY(recent->getActions().front()->isVisible());
}

void ControllerOpeningTest::watcherFollowsTheAction()
{
    TestWindow window(PDFProgramController::AllFeatures);
    const QString path = writeFixture("watched.pdf", textDocument(1));
    QAction* refresh = window.action(PDFActionManager::AutomaticDocumentRefresh);

    refresh->setChecked(false);
    window.controller()->openDocument(path);
    waitForReading(window.controller());
    // setChecked() does not emit triggered(), so the handler is called directly to make the
    // watching follow the check mark.
    window.controller()->onActionAutomaticDocumentRefresh();
    QVERIFY(window.controller()->getWatchedFiles().isEmpty());

    refresh->setChecked(true);
    window.controller()->onActionAutomaticDocumentRefresh();
    QCOMPARE(window.controller()->getWatchedFiles(), QStringList{ QFileInfo(path).absoluteFilePath() });

    refresh->setChecked(false);
    window.controller()->onActionAutomaticDocumentRefresh();
    QVERIFY(window.controller()->getWatchedFiles().isEmpty());

    // A document without a file is never watched.
    refresh->setChecked(true);
    window.controller()->closeDocument();
    QVERIFY(window.controller()->getWatchedFiles().isEmpty());
}

void ControllerOpeningTest::identicalRewriteDoesNotRefresh()
{
    TestWindow window(PDFProgramController::AllFeatures);
    const QByteArray bytes = textDocument(2);
    const QString path = writeFixture("same.pdf", bytes);
    window.action(PDFActionManager::AutomaticDocumentRefresh)->setChecked(true);
    window.controller()->openDocument(path);
    waitForReading(window.controller());
    // Contents are the same before and after, so only the identity of the document object can
    // reveal a refresh.
    const pdf::PDFDocument* before = window.controller()->getDocument();

    QVERIFY(tarntest::writeFile(path, bytes));
    // Give the watcher every chance to report.
    QTest::qWait(600);
    QCOMPARE(window.controller()->getDocument(), before);
}

void ControllerOpeningTest::newContentRefreshesAndEmptiesUndo()
{
    TestWindow window(PDFProgramController::AllFeatures);
    const QString path = writeFixture("changing.pdf", textDocument(2));
    window.action(PDFActionManager::AutomaticDocumentRefresh)->setChecked(true);
    window.controller()->openDocument(path);
    waitForReading(window.controller());

    // A change that is then undone leaves a redo step and a saved state.
    pdf::PDFDocumentPointer changed = readDocument(textDocument(5));
    // Five pages differ from the two at the start and the three written later, so the page count
    // tells which of the contents is showing.
    window.controller()->onDocumentModified(pdf::PDFModifiedDocument(changed, nullptr, uint32_t(0xC1)));
    window.controller()->getUndoRedoManager()->doUndo();
    QVERIFY(!window.controller()->getUndoRedoManager()->isRedoEmpty());
    // The undo alone is not relied on to count as saved. With unsaved changes the file would not
    // be taken over, as the next test shows.
    window.controller()->getUndoRedoManager()->setIsCurrentSaved(true);

    QVERIFY(tarntest::writeFile(path, textDocument(3)));
    // The change is noticed through the event loop, so the wait ends as soon as three pages appear
    // and fails after 10 seconds.
    QTRY_COMPARE_WITH_TIMEOUT(window.controller()->getDocument()->getCatalog()->getPageCount(), size_t(3), 10000);
    QVERIFY(window.controller()->getUndoRedoManager()->isUndoEmpty());
    // The redo step held content from before the refresh, so it has to go together with the old
    // document.
    QVERIFY(window.controller()->getUndoRedoManager()->isRedoEmpty());
    QVERIFY(window.controller()->getUndoRedoManager()->isCurrentSaved());
}

void ControllerOpeningTest::unsavedChangesWinOverTheFile()
{
    TestWindow window(PDFProgramController::AllFeatures);
    const QString path = writeFixture("edited.pdf", textDocument(2));
    window.action(PDFActionManager::AutomaticDocumentRefresh)->setChecked(true);
    window.controller()->openDocument(path);
    waitForReading(window.controller());

    // This pointer keeps the changed document alive, so the comparison at the end is with an
    // object that still exists.
    pdf::PDFDocumentPointer changed = readDocument(textDocument(5));
    window.controller()->onDocumentModified(pdf::PDFModifiedDocument(changed, nullptr, uint32_t(0xC1)));
    QVERIFY(!window.controller()->getUndoRedoManager()->isCurrentSaved());

    QVERIFY(tarntest::writeFile(path, textDocument(3)));
    QTest::qWait(600);
    // A refresh would have brought three pages; the edited document with five has to stay, as the
    // same object.
    QCOMPARE(window.controller()->getDocument(), changed.data());
}

void ControllerOpeningTest::damagedReplacementChangesNothing()
{
    TestWindow window(PDFProgramController::AllFeatures);
    const QString path = writeFixture("damaged.pdf", textDocument(2));
    window.action(PDFActionManager::AutomaticDocumentRefresh)->setChecked(true);
    window.controller()->openDocument(path);
    waitForReading(window.controller());
    const pdf::PDFDocument* before = window.controller()->getDocument();

    // No answer is queued: the refresh happens without the user asking for it, so a failure must
    // not bring up any message.
    ModalAnswerer answerer;
    QVERIFY(tarntest::writeFile(path, "garbage, not a document"));
    QTest::qWait(600);
    QCOMPARE(window.controller()->getDocument(), before);
    QVERIFY(answerer.seen().isEmpty());
}

void ControllerOpeningTest::replacedByRenameKeepsWatching()
{
    TestWindow window(PDFProgramController::AllFeatures);
    const QString path = writeFixture("renamed.pdf", textDocument(2));
    window.action(PDFActionManager::AutomaticDocumentRefresh)->setChecked(true);
    window.controller()->openDocument(path);
    waitForReading(window.controller());

    // As editors save: a new file renamed over the old one, twice.
    for (int pages : { 3, 4 })
    {
        const QString temporary = m_dir + "/renamed.tmp";
        QVERIFY(tarntest::writeFile(temporary, textDocument(pages)));
        // Renaming within one folder swaps the file in a single step, so a reader finds either the
        // old content or the new one, never half a file.
        QVERIFY(::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) == 0);
        // The second round is the real test. After the first rename the path names a different
        // file, so the four pages can only appear if the path is still watched then.
        QTRY_COMPARE_WITH_TIMEOUT(window.controller()->getDocument()->getCatalog()->getPageCount(), size_t(pages), 10000);
    }
    QCOMPARE(window.controller()->getWatchedFiles(), QStringList{ QFileInfo(path).absoluteFilePath() });
}

QTEST_MAIN(ControllerOpeningTest)
#include "test_controller_opening.moc"
