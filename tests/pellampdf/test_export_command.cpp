// SPDX-License-Identifier: AGPL-3.0-or-later
// The export command of the loaded plug-in: its action, the proposed file,
// the written file with its messages, cancelling, write failures and the
// documents it refuses.
#include "../widgets/widgetfixtures.h"
#include "exportfixture.h"
#include "modalanswerer.h"
#include "widgetlookup.h"

#include "pdfplugin.h"

#include <QtCore/QPluginLoader>
#include <QtCore/QTemporaryDir>
#include <QtGui/QAction>
#include <QtGui/QDesktopServices>
#include <QtTest/QtTest>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QProgressDialog>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStatusBar>

namespace
{

// Stands in for the host application. Only the file name and the main window carry information;
// the other calls return empty values or do nothing.
class Host : public pdf::IPluginDataExchange
{
public:
    QString getOriginalFileName() const override { return fileName; }
    pdf::PDFTextSelection getSelectedText() const override { return {}; }
    QWidget* getMainWindow() const override { return window; }
    void openDocument(const QString&) override { }
    void reloadDocument(const QString&) override { }
    VoiceSettings getVoiceSettings() const override { return {}; }

    // The command derives its proposed file from this name. While it is empty, the proposal is
    // Document.odt in the home folder.
    QString fileName;
    // Not owned; it points to the window of the test class.
    QMainWindow* window = nullptr;
};

// Pages of text enough to keep the converter busy for a while.
QByteArray longDocument(int pageCount)
{
    QList<widgetfixtures::FixturePage> pages;
    for (int i = 0; i < pageCount; ++i)
    {
        // The 13.2 TL sets the line distance that T* uses: 40 lines starting at 720 end at about
        // 205, still inside the 792 point page.
        QByteArray content = "BT /F1 11 Tf 13.2 TL 72 720 Td ";
        for (int line = 0; line < 40; ++line)
        {
            content += "(Line " + QByteArray::number(line) + " of a long page of text that keeps the export busy) Tj T* ";
        }
        pages << widgetfixtures::FixturePage{ content + "ET", "0 0 612 792" };
    }
    return widgetfixtures::buildDocument(pages);
}

}   // namespace

// The plug-in is loaded once and shared by the tests. Each test opens the document it needs, and
// cleanup() takes it away again, so the tests start without one.
class TestExportCommand : public QObject
{
    Q_OBJECT

public slots:
    // Stands in for the desktop's handler of files.
    void openUrl(const QUrl& url) { m_openedUrls << url; }

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void pluginAndAction();
    void restrictedDocument();
    void exportsAndOffersToOpen();
    void proposesDocumentInHomeFolder();
    void cancelledExportWritesNothing();
    void writeFailure();

private:
    bool openDocument(const QByteArray& bytes);
    QAction* action() const { return m_plugin->getActions().front(); }
    // Answers the export dialog with a file name and accepts it.
    void answerExportDialog(tarntest::ModalAnswerer& answerer, const QString& fileName, QString* proposed = nullptr);

    // Shared by the tests for their files, so the names used in it have to differ between tests.
    QTemporaryDir m_folder;
    QPluginLoader m_loader;
    // The root object of the loaded library, obtained through m_loader; the test does not delete
    // it.
    pdf::PDFPlugin* m_plugin = nullptr;
    std::unique_ptr<widgetfixtures::View> m_view;
    // Kept as a member because m_activity refers to the document by a plain pointer.
    pdf::PDFDocumentPointer m_document;
    std::unique_ptr<pdf::PDFOptionalContentActivity> m_activity;
    QMainWindow m_window;
    Host m_host;
    QList<QUrl> m_openedUrls;
};

void TestExportCommand::initTestCase()
{
    QVERIFY(m_folder.isValid());
    // The library is found relative to the test program, so the test depends on the layout of the
    // build folder and not on the working directory.
    m_loader.setFileName(QCoreApplication::applicationDirPath() + QStringLiteral("/../lib/vantor/libPellam.so"));
    QVERIFY2(m_loader.load(), qPrintable(m_loader.errorString()));
    QCOMPARE(m_loader.metaData().value(QStringLiteral("IID")).toString(), QStringLiteral("VANTOR.Pellam"));
    QCOMPARE(m_loader.metaData().value(QStringLiteral("className")).toString(), QStringLiteral("Pellam"));
    const QJsonObject metaData = m_loader.metaData().value(QStringLiteral("MetaData")).toObject();
    QCOMPARE(metaData.value(QStringLiteral("Name")).toString(), QStringLiteral("Export"));
    QCOMPARE(metaData.value(QStringLiteral("Version")).toString(), QStringLiteral("1.0.0"));
    QVERIFY(metaData.value(QStringLiteral("Description")).toString().startsWith(QStringLiteral("Export to Word Processor (ODT) - ")));
    m_plugin = qobject_cast<pdf::PDFPlugin*>(m_loader.instance());
    QVERIFY(m_plugin);
    // Qt creates the status bar on the first call, so it exists before the plug-in gets to see the
    // window.
    m_window.statusBar();
    // Set before the interface is handed over, so getMainWindow() returns the real window from the
    // first call on.
    m_host.window = &m_window;
    m_plugin->setDataExchangeInterface(&m_host);
    m_view = std::make_unique<widgetfixtures::View>(pellamtest::reportDocument());
    m_plugin->setWidget(m_view->widget.get());
    // File URLs opened by the command now reach openUrl() of this object and do not start a
    // desktop program. The method is named without its signature, as Qt expects here.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "openUrl");
}

void TestExportCommand::cleanupTestCase()
{
    // The handler refers to this object, so it has to be removed before the object goes away.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

void TestExportCommand::init()
{
    // Lets a test compare the whole list with the URLs that it caused itself.
    m_openedUrls.clear();
}

void TestExportCommand::cleanup()
{
    // QtTest runs this after a failed test too, so the plug-in does not carry a document into the
    // next one.
    m_plugin->setDocument(pdf::PDFModifiedDocument(pdf::PDFDocumentPointer(), nullptr, pdf::PDFModifiedDocument::Reset));
}

bool TestExportCommand::openDocument(const QByteArray& bytes)
{
    m_document = widgetfixtures::readDocument(bytes);
    if (!m_document)
    {
        // The callers wrap this function in QVERIFY, so a fixture that cannot be read ends the
        // test there.
        return false;
    }
    // The activity takes a plain pointer, so m_document has to be set first and must stay alive as
    // long as the activity.
    m_activity = std::make_unique<pdf::PDFOptionalContentActivity>(m_document.data(), pdf::OCUsage::View);
    const pdf::PDFModifiedDocument modified(m_document, m_activity.get(), pdf::PDFModifiedDocument::Reset);
    // View and plug-in get the same document and activity, since the command works with both.
    m_view->widget->setDocument(modified);
    m_plugin->setDocument(modified);
    return true;
}

void TestExportCommand::answerExportDialog(tarntest::ModalAnswerer& answerer, const QString& fileName, QString* proposed)
{
    // Only registers the step; it runs once the command has opened its dialog. What proposed
    // points to must therefore live until trigger() has returned.
    answerer.dialog(
        [fileName, proposed](QDialog* dialog)
        {
            auto* edit = tarntest::child<QLineEdit>(*dialog, "exportOdtFileEdit");
            // The proposal has to be read before setText() overwrites it.
            if (proposed)
            {
                *proposed = edit->text();
            }
            // An empty name stands for a user who cancels the dialog.
            if (fileName.isEmpty())
            {
                dialog->reject();
                return;
            }
            edit->setText(fileName);
            // Queued: accepting may ask a question, which this step must not answer from inside itself.
            QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
        });
}

void TestExportCommand::pluginAndAction()
{
    QCOMPARE(m_plugin->getPluginMenuName(), QStringLiteral("E&xport"));
    QCOMPARE(m_plugin->getActions().size(), size_t(1));
    QCOMPARE(action()->objectName(), QStringLiteral("pellam_ExportOdt"));
    QCOMPARE(action()->text(), QStringLiteral("Export to &Word Processor (ODT)..."));
    QVERIFY(action()->toolTip().startsWith(QStringLiteral("Export the document into an editable word processor document")));
    QCOMPARE(action()->statusTip(), action()->toolTip());
    QVERIFY(!action()->icon().isNull());
    // Holds because no document has been set since loading, or because cleanup() has removed it.
    QVERIFY(!action()->isEnabled());   // no document yet
    QVERIFY(openDocument(pellamtest::reportDocument()));
    QVERIFY(action()->isEnabled());
    // Taking the document away must disable the action again, not just leave it as it was.
    m_plugin->setDocument(pdf::PDFModifiedDocument(pdf::PDFDocumentPointer(), nullptr, pdf::PDFModifiedDocument::Reset));
    QVERIFY(!action()->isEnabled());
}

void TestExportCommand::restrictedDocument()
{
    if (!tarntest::hasProgram(QStringLiteral("qpdf")))
    {
        QSKIP("qpdf is needed to encrypt the fixture");
    }
    const QString plain = m_folder.filePath(QStringLiteral("plain.pdf"));
    const QString locked = m_folder.filePath(QStringLiteral("locked.pdf"));
    QVERIFY(tarntest::writeFile(plain, pellamtest::reportDocument()));
    // The empty user password lets the file open without a question, while the permissions forbid
    // extracting content.
    const tarntest::ProcessResult result = tarntest::runProcess(
        QStringLiteral("qpdf"), { QStringLiteral("--encrypt"), QString(), QStringLiteral("owner"), QStringLiteral("256"), QStringLiteral("--extract=n"),
                                  QStringLiteral("--"), plain, locked });
    QCOMPARE(result.exitCode, 0);
    QVERIFY(openDocument(tarntest::readFile(locked)));
    // The document opens, yet the export stays disabled because extraction is not permitted.
    QVERIFY(!action()->isEnabled());

    // An empty document: the command does nothing.
    m_plugin->setDocument(pdf::PDFModifiedDocument(pdf::PDFDocumentPointer(), nullptr, pdf::PDFModifiedDocument::Reset));
    // No answers are registered, so this object only records whether a dialog appears.
    tarntest::ModalAnswerer answerer;
    // A disabled QAction ignores trigger(). Enabling it by force makes the command itself run and
    // meet the missing document.
    action()->setEnabled(true);
    action()->trigger();
    QCOMPARE(answerer.seen().size(), 0);
}

void TestExportCommand::exportsAndOffersToOpen()
{
    // The second dot checks that only the last suffix is replaced: a.b.pdf must lead to a.b.odt.
    const QString source = m_folder.filePath(QStringLiteral("a.b.pdf"));
    m_host.fileName = source;
    QVERIFY(openDocument(pellamtest::reportDocument()));

    // Given without a suffix; the checks below expect the command to add .odt.
    const QString output = m_folder.filePath(QStringLiteral("out"));
    // The order matters: the first run creates out.odt, so the second one also meets the question
    // about replacing it.
    for (QMessageBox::StandardButton answer : { QMessageBox::No, QMessageBox::Yes })
    {
        tarntest::ModalAnswerer answerer;
        QString proposed;
        answerExportDialog(answerer, output, &proposed);
        if (answer == QMessageBox::Yes)
        {
            answerer.messageBox(QMessageBox::Yes);   // replace the file of the first run
        }
        answerer.custom(
            [answer](QDialog* dialog)
            {
                auto* box = qobject_cast<QMessageBox*>(dialog);
                // Accepts only the question about opening the file, and only if No is its default
                // button. Any other dialog is turned down by returning false.
                if (!box || box->objectName() != QStringLiteral("exportOdtOpenQuestion") || box->defaultButton() != box->button(QMessageBox::No))
                {
                    return false;
                }
                box->button(answer)->click();
                return true;
            });
        action()->trigger();
        QCOMPARE(proposed, m_folder.filePath(QStringLiteral("a.b.odt")));
        QVERIFY(answerer.allAnswered());
        QCOMPARE(answerer.unexpectedCount(), 0);
        QCOMPARE(answerer.lastTitle(), QStringLiteral("Export to Word Processor (ODT)"));
        QCOMPARE(answerer.lastText(), QStringLiteral("The document has been exported to \"out.odt\" (2 page(s)).\n\nDo you want to open it now?"));
    }
    QCOMPARE(m_window.statusBar()->currentMessage(), QStringLiteral("Exported to %1").arg(QDir::toNativeSeparators(output + ".odt")));
    // Two exports but a single URL: answering No must not open anything.
    QCOMPARE(m_openedUrls, QList<QUrl>{ QUrl::fromLocalFile(output + ".odt") });

    const QStringList paragraphs =
        pellamtest::odtParagraphs(pellamtest::packageEntry(output + ".odt", QStringLiteral("content.xml")));
    // The running head stands above the heading on the page, so finding the heading first shows
    // that the head is not at the start of the body text. value(0) yields an empty string if the
    // package could not be read.
    QCOMPARE(paragraphs.value(0), QStringLiteral("h1:Introduction"));
    // The title of the document information wins over the file name.
    QVERIFY(pellamtest::packageEntry(output + ".odt", QStringLiteral("meta.xml")).contains("Report title"));
    // The test of the home folder proposal needs an empty file name.
    m_host.fileName.clear();
}

void TestExportCommand::proposesDocumentInHomeFolder()
{
    const QByteArray home = qgetenv("HOME");
    // Points the home folder at the temporary one, so the expected path is known and the real home
    // folder stays out of the test.
    qputenv("HOME", m_folder.path().toLocal8Bit());
    QVERIFY(openDocument(pellamtest::reportDocument()));
    tarntest::ModalAnswerer answerer;
    QString proposed;
    answerExportDialog(answerer, QString(), &proposed);
    action()->trigger();
    // Restored before the checks, because a failing QCOMPARE leaves the function at once.
    qputenv("HOME", home);
    QCOMPARE(proposed, QDir(m_folder.path()).filePath(QStringLiteral("Document.odt")));
    QCOMPARE(answerer.unexpectedCount(), 0);
    QVERIFY(!QFile::exists(proposed));
}

void TestExportCommand::cancelledExportWritesNothing()
{
    // Enough pages that the export is still running when the timer below fires.
    QVERIFY(openDocument(longDocument(400)));
    const QString output = m_folder.filePath(QStringLiteral("cancelled.odt"));
    tarntest::ModalAnswerer answerer;
    answerExportDialog(answerer, output);

    // Press Cancel as soon as the progress dialog has shown a page.
    QString label;
    int maximum = 0;
    bool stillShown = false;
    bool titleFits = false;
    // action()->trigger() does not return until the export has ended, so the button has to be
    // pressed from a timer that fires while the command processes events. Declared after the
    // variables its lambda refers to, it is also destroyed before them.
    QTimer presser;
    presser.setInterval(5);
    connect(&presser, &QTimer::timeout, this,
            [&]()
            {
                // The command creates the progress dialog itself, so it has to be looked up among
                // the top-level windows.
                for (QWidget* widget : QApplication::topLevelWidgets())
                {
                    auto* progress = qobject_cast<QProgressDialog*>(widget);
                    if (progress && progress->objectName() == QStringLiteral("exportOdtProgressDialog") && progress->isVisible() &&
                        progress->value() > 0)
                    {
                        // The values are taken before the click, while the dialog still shows the
                        // running export.
                        maximum = progress->maximum();
                        label = progress->labelText();
                        titleFits = progress->width() > progress->fontMetrics().horizontalAdvance(progress->windowTitle() + " - " +
                                                                                                  QGuiApplication::applicationDisplayName()) + 100;
                        progress->findChild<QPushButton*>()->click();
                        // Read right after the click: the dialog should stay visible until the
                        // command has stopped.
                        stillShown = progress->isVisible();
                        // One press is enough; later ticks would overwrite the recorded values.
                        presser.stop();
                    }
                }
            });
    presser.start();
    QElapsedTimer timer;
    timer.start();
    action()->trigger();
    // One step for each of the 400 pages and one more. If the timer never met the dialog, the
    // value would still be 0 and the test would fail here.
    QCOMPARE(maximum, 401);
    QVERIFY(stillShown);   // until the page being read is done
    // Wide enough for the title bar's text beside its buttons.
    QVERIFY(titleFits);
    QVERIFY2(label.startsWith(QStringLiteral("Reading page ")), qPrintable(label));
    // A loose upper bound that catches a cancel without effect, not a measure of speed.
    QVERIFY(timer.elapsed() < 60000);
    QVERIFY(!QFile::exists(output));
    QCOMPARE(answerer.seen().size(), 1);   // the export dialog only: no message
    QCOMPARE(answerer.unexpectedCount(), 0);
}

void TestExportCommand::writeFailure()
{
    QVERIFY(openDocument(pellamtest::reportDocument()));
    // A folder stands where the file is to go.
    const QString blocked = m_folder.filePath(QStringLiteral("blocked.odt"));
    // A folder of the same name makes writing fail without depending on file permissions.
    QVERIFY(QDir().mkpath(blocked));
    tarntest::ModalAnswerer answerer;
    answerExportDialog(answerer, blocked);
    // The folder counts as an existing target, so the replace question comes first and the error
    // message after it.
    answerer.messageBox(QMessageBox::Yes);   // replace it
    answerer.messageBox(QMessageBox::Ok);
    action()->trigger();
    QVERIFY(answerer.allAnswered());
    // Only the start is compared, since the reason behind the colon depends on the system.
    QVERIFY2(answerer.lastText().startsWith(QStringLiteral("The file \"%1\" cannot be written: ").arg(blocked)), qPrintable(answerer.lastText()));
    QCOMPARE(answerer.lastTitle(), QStringLiteral("Export to Word Processor (ODT)"));
    // The failed export must leave the folder in place.
    QVERIFY(QFileInfo(blocked).isDir());
}

// Creates a QApplication, which the widgets, dialogs and timers of these tests need.
QTEST_MAIN(TestExportCommand)
#include "test_export_command.moc"
