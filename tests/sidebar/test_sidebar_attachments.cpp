// SPDX-License-Identifier: AGPL-3.0-or-later
// The attachments page: saving embedded files, opening them through a
// private temporary folder, and the boxes on every failure.
#include "sidebarfixture.h"

#include "modalanswerer.h"

#include "pdfattachedfile.h"
#include "pdfitemmodels.h"

#include <QtGui/QDesktopServices>
#include <QtWidgets/QMenu>
#include <QtWidgets/QTreeView>

#include <sys/stat.h>
#include <unistd.h>

using namespace pdfviewer;

namespace
{

// The expected bytes of the embedded files; the tests compare saved and opened files with them
// byte for byte.
const QByteArray FirstData = "first attachment\nwith two lines\n";
const QByteArray UnnamedData = "no name";
const QByteArray TraversalData = "x marks the spot";

// Builds one embedded file object. /Length counts the bytes as stored, so it is taken after
// compression, and the filter entry appears only when the data really is compressed.
QByteArray stream(const QByteArray& data, bool compress)
{
    // qCompress puts a four-byte length in front of the zlib data. /FlateDecode expects the bare
    // zlib stream, so those four bytes are cut off.
    const QByteArray content = compress ? qCompress(data).mid(4) : data;
    return "<< /Type /EmbeddedFile /Length " + QByteArray::number(content.size()) + (compress ? " /Filter /FlateDecode" : "") + " >>\nstream\n" +
           content + "\nendstream";
}

// Four attachments: "a,b.txt" (compressed), one without any file name, one
// whose name climbs out of its folder, and one whose /EF entry is no stream.
QByteArray attachmentsDocument()
{
    // The references assume that the first string becomes object 1, the second object 2 and so on;
    // a new string in the middle shifts every number after it. The keys in /Names stay in sorted
    // order, as a PDF name tree requires. The tests look rows up by title, which is the file name
    // where there is one ("broken.txt", "../../x") and "unnamed" for the file without one.
    return tarntest::buildPdf({ "<< /Type /Catalog /Pages 2 0 R /Names << /EmbeddedFiles << /Names [(a,b.txt) 4 0 R (broken) 10 0 R (traversal) 8 0 R "
                                "(unnamed) 6 0 R] >> >> >>",
                                "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
                                "<< /Type /Filespec /F (a,b.txt) /UF (a,b.txt) /EF << /F 5 0 R >> >>",
                                stream(FirstData, true),
                                "<< /Type /Filespec /EF << /F 7 0 R >> >>",
                                stream(UnnamedData, false),
                                "<< /Type /Filespec /F (../../x) /EF << /F 9 0 R >> >>",
                                stream(TraversalData, false),
                                "<< /Type /Filespec /F (broken.txt) /EF << /F << /Length 3 >> >> >>" });
}

// One file to attach through a comment. The page counts from 1, and an empty name leaves /F and
// /UF out of the file specification.
struct CommentFile
{
    int page;
    QByteArray name;
    QByteArray data;
    bool compress;
};

// Files attached through comments: two on the first page, three on the third
// (one a binary file, one named only by the comment's text), none on the
// second, which has a plain note and a file comment without a file; and one
// file of the document's own. Without the odd cases (the file without a name,
// the comment without a file), which pdfdetach refuses, four files remain.
const QList<CommentFile>& commentFiles()
{
    // Built once on first use and then shared. The order matters: tests expect the rows in this
    // order and take table.bin as entry 2.
    static const QList<CommentFile> files = [] {
        QByteArray binary;
        // Each byte value occurs twice, zero and line ends included, so any handling of the data
        // as text would change it.
        for (int i = 0; i < 512; ++i)
            binary += char(i % 256);
        return QList<CommentFile>{ { 1, "notes.txt", "notes of the first page\n", true },
                                   { 1, "data.csv", "a,b\n1,2\n", false },
                                   { 3, "table.bin", binary, true },
                                   { 3, "", "named by the comment", false },
                                   { 3, "report.txt", QByteArray(3000, 'r'), true } };
    }();
    return files;
}

// Writes a three-page document with the comment files. With oddCases false, the nameless file and
// the comment without a file are left out.
QByteArray commentAttachmentsDocument(bool oddCases)
{
    // 1 catalog, 2 pages, 3-5 the pages, 6 the document's own file, then three
    // objects (comment, /Filespec, stream: three) for each comment file.
    QList<QByteArray> objects = { "<< /Type /Catalog /Pages 2 0 R /Names << /EmbeddedFiles << /Names [(own.txt) 6 0 R] >> >> >>",
                                  "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>", QByteArray(), QByteArray(), QByteArray(),
                                  "<< /Type /Filespec /F (own.txt) /EF << /F 7 0 R >> >>", stream("own file", false) };
    // The references to the comments of each page, collected while the objects are added. The page
    // objects stay empty placeholders until these lists are complete.
    QByteArray annots[3];
    for (const CommentFile& file : commentFiles())
    {
        if (file.name.isEmpty() && !oddCases)
            continue;
        // Object numbers are one above list positions. Seven objects exist at the start, so the
        // first comment is object 8, its /Filespec 9 and its stream 10; the next comment is 11.
        const int annotation = int(objects.size()) + 1;
        annots[file.page - 1] += QByteArray::number(annotation) + " 0 R ";
        // For the file without a name, the comment's text "attached.dat" is the only name to be
        // found.
        objects << "<< /Type /Annot /Subtype /FileAttachment /Rect [10 10 30 30] /Contents (" + (file.name.isEmpty() ? "attached.dat" : "About " + file.name) +
                       ") /FS " + QByteArray::number(annotation + 1) + " 0 R >>";
        objects << "<< /Type /Filespec" + (file.name.isEmpty() ? QByteArray() : " /F (" + file.name + ") /UF (" + file.name + ")") + " /EF << /F " +
                       QByteArray::number(annotation + 2) + " 0 R >> >>";
        objects << stream(file.data, file.compress);
    }
    // With all five files the list holds 7 + 15 objects and the note becomes object 23; without
    // the odd case it holds 7 + 12 and the note becomes 20.
    const int note = int(objects.size()) + 1;
    objects << "<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] /Contents (A note) >>";
    annots[1] += QByteArray::number(note) + " 0 R ";
    if (oddCases)
    {
        objects << "<< /Type /Annot /Subtype /FileAttachment /Rect [40 10 60 30] /Contents (No file) >>";
        annots[1] += QByteArray::number(note + 1) + " 0 R";
    }
    // Positions 2 to 4 are objects 3 to 5, the numbers that /Kids lists. Their place was reserved
    // at the start so that they keep these numbers.
    for (int page = 0; page < 3; ++page)
        objects[2 + page] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [" + annots[page] + "] >>";
    return tarntest::buildPdf(objects);
}

// Stands in for the desktop and records each URL that would be opened. Qt calls the handler by its
// slot name, so open must remain a slot that takes one QUrl.
class UrlCatcher : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> urls;

public slots:
    void open(const QUrl& url) { urls << url; }
};

}   // namespace

// Each test gets a fresh sidebar and a fresh temporary folder from init(); the home folder and the
// URL catcher last for the whole run.
class SidebarAttachmentsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void saveBytes_data();
    void saveBytes();
    void saveFailures_data();
    void saveFailures();
    void launchingDisabled();
    void openTwice();
    void plantedLink();
    void traversalName();
    void contextMenuAndSaveDialog();
    void commentFilesByPage();
    void commentFilesAsSavedByPdfdetach();

private:
    const pdf::PDFAttachedFile* attachedFile(const QString& title) const;
    QModelIndex indexOf(const QString& title) const;

    std::unique_ptr<sidebarfixture::Sidebar> m_sidebar;
    std::unique_ptr<QTemporaryDir> m_temp;
    QTemporaryDir m_home;
    UrlCatcher m_catcher;
};

void SidebarAttachmentsTest::initTestCase()
{
    // Test mode moves the application's own data and settings locations away from the user's real
    // ones. The Documents folder still follows HOME, which is why HOME is changed as well.
    QStandardPaths::setTestModeEnabled(true);
    // A home of our own with a Documents folder, where the save dialog starts.
    QVERIFY(m_home.isValid());
    qputenv("HOME", QFile::encodeName(m_home.path()));
    QVERIFY(QDir(m_home.path()).mkpath("Documents"));
    // From here on no file URL reaches a real application: QDesktopServices hands it to m_catcher
    // instead.
    QDesktopServices::setUrlHandler("file", &m_catcher, "open");
}

void SidebarAttachmentsTest::cleanupTestCase()
{
    // The handler points to a member of this object, so it is removed before the object goes away.
    QDesktopServices::unsetUrlHandler("file");
}

void SidebarAttachmentsTest::init()
{
    // A temporary location of our own: the attachment folders go below it.
    m_temp = std::make_unique<QTemporaryDir>();
    QVERIFY(m_temp->isValid());
    // Qt takes its temporary path from TMPDIR, so this has to be set before a test opens an
    // attachment.
    qputenv("TMPDIR", QFile::encodeName(m_temp->path()));
    // The catcher is shared by all tests; without this the URL counts would include those of
    // earlier tests.
    m_catcher.urls.clear();
    m_sidebar = std::make_unique<sidebarfixture::Sidebar>();
    m_sidebar->setDocument(sidebarfixture::readDocument(attachmentsDocument()));
    // The broken attachment is listed too; its damage shows only when it is saved.
    QCOMPARE(PDFSidebarWidgetTestAccess::attachmentsModel(m_sidebar->sidebar.get())->rowCount(QModelIndex()), 4);
}

void SidebarAttachmentsTest::cleanup()
{
    // The sidebar goes first, while the folder that its attachments were written to still exists.
    m_sidebar.reset();
    m_temp.reset();
}

// Searches the top level only, so files below a page row are not found. A title that does not
// occur gives an invalid index.
QModelIndex SidebarAttachmentsTest::indexOf(const QString& title) const
{
    pdf::PDFAttachmentsTreeItemModel* model = PDFSidebarWidgetTestAccess::attachmentsModel(m_sidebar->sidebar.get());
    for (int row = 0; row < model->rowCount(QModelIndex()); ++row)
    {
        const QModelIndex index = model->index(row, 0, QModelIndex());
        if (index.data().toString() == title)
        {
            return index;
        }
    }
    return QModelIndex();
}

const pdf::PDFAttachedFile* SidebarAttachmentsTest::attachedFile(const QString& title) const
{
    return PDFSidebarWidgetTestAccess::attachmentsModel(m_sidebar->sidebar.get())->getAttachedFile(indexOf(title));
}

void SidebarAttachmentsTest::saveBytes_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("a,b.txt, compressed") << "a,b.txt" << FirstData;
    QTest::newRow("unnamed") << "unnamed" << UnnamedData;
}

void SidebarAttachmentsTest::saveBytes()
{
    QFETCH(QString, title);
    QFETCH(QByteArray, expected);
    const QString target = m_temp->filePath("saved.bin");
    // The old contents have 43 bytes and FirstData has 32, so a save that did not truncate the
    // file would leave 11 old bytes at the end.
    tarntest::writeFile(target, "older and longer contents that must go away");
    tarntest::ModalAnswerer answerer;
    QVERIFY(PDFSidebarWidgetTestAccess::saveAttachment(m_sidebar->sidebar.get(), attachedFile(title), target));
    QCOMPARE(tarntest::readFile(target), expected);
    // No answer was queued: a successful save must show no box at all.
    QVERIFY(answerer.seen().isEmpty());
}

void SidebarAttachmentsTest::saveFailures_data()
{
    // Qt Test runs this function before init(), when the temporary folder of the test does not
    // exist yet. READONLY and OUT are therefore markers that saveFailures() turns into real paths.
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("expectedText");

    // Root may write into a folder without write permission; /proc/self refuses new files to everyone.
    QTest::newRow("read-only folder") << "a,b.txt" << (::geteuid() == 0 ? QStringLiteral("/proc/self/attachment.txt") : QStringLiteral("READONLY"))
                                      << "Failed to save attachment to file. ";
    // /dev/full can be opened like any file but refuses the data with "no space left", so this row
    // covers an error that comes after a successful open.
    QTest::newRow("full device") << "a,b.txt" << "/dev/full" << "Failed to save attachment to file. No space left on device";
    QTest::newRow("corrupted") << "broken.txt" << "OUT" << "Failed to save attachment to file. Attachment is corrupted.";
}

void SidebarAttachmentsTest::saveFailures()
{
    QFETCH(QString, title);
    QFETCH(QString, target);
    QFETCH(QString, expectedText);
    if (target == "READONLY")
    {
        QDir(m_temp->path()).mkdir("readonly");
        // Read and execute without write: the folder can be entered, but no file can be created in
        // it.
        QFile::setPermissions(m_temp->filePath("readonly"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        target = m_temp->filePath("readonly/attachment.txt");
    }
    else if (target == "OUT")
    {
        target = m_temp->filePath("out.txt");
    }
    if (title == "a,b.txt" && target == "/dev/full" && !QFileInfo::exists("/dev/full"))
    {
        QSKIP("no /dev/full");
    }

    tarntest::ModalAnswerer answerer;
    // The box is modal and blocks saveAttachment() until it is closed, so the answer has to be
    // queued before the call.
    answerer.messageBox(QMessageBox::Ok);
    QVERIFY(!PDFSidebarWidgetTestAccess::saveAttachment(m_sidebar->sidebar.get(), attachedFile(title), target));
    QCOMPARE(answerer.seen().size(), 1);
    QCOMPARE(answerer.seen().front().title, QStringLiteral("Error"));
    QVERIFY2(answerer.seen().front().text.startsWith(expectedText), qPrintable(answerer.seen().front().text));
    // The read-only row expects just the fixed beginning, because the system's wording differs
    // between the two targets. This check makes sure that some reason follows it.
    QVERIFY(answerer.seen().front().text.size() > QStringLiteral("Failed to save attachment to file. ").size());
    if (title == "broken.txt")
    {
        // Corrupted data must not leave an empty or partial file at the target.
        QVERIFY(!QFileInfo::exists(target));
    }
}

void SidebarAttachmentsTest::launchingDisabled()
{
    PDFViewerSettings::Settings settings = m_sidebar->settings->getSettings();
    settings.allowLaunchApplications = false;
    m_sidebar->settings->setSettings(settings);

    tarntest::ModalAnswerer answerer;
    answerer.messageBox(QMessageBox::Ok);
    QTreeView* view = m_sidebar->child<QTreeView>("attachmentsTreeView");
    // The signal is emitted directly, without mouse events. The box is shown and answered before
    // emit returns, so the results can be checked at once.
    emit view->doubleClicked(indexOf("a,b.txt"));
    QCOMPARE(answerer.seen().size(), 1);
    QCOMPARE(answerer.seen().front().text, QStringLiteral("Opening attachments is disabled by application launch security settings."));
    QVERIFY(m_catcher.urls.isEmpty());
    // The refusal comes before anything is written: not even the application's temporary folder is
    // created.
    QVERIFY(!QFileInfo::exists(m_temp->filePath("VANTOR")));

    // Saving still works.
    QVERIFY(PDFSidebarWidgetTestAccess::saveAttachment(m_sidebar->sidebar.get(), attachedFile("a,b.txt"), m_temp->filePath("saved.txt")));
    QCOMPARE(tarntest::readFile(m_temp->filePath("saved.txt")), FirstData);
}

void SidebarAttachmentsTest::openTwice()
{
    QTreeView* view = m_sidebar->child<QTreeView>("attachmentsTreeView");
    // The order fixes the URL positions checked below: 0 and 1 belong to "a,b.txt", 2 and 3 to
    // "unnamed".
    for (const QString& title : { QStringLiteral("a,b.txt"), QStringLiteral("unnamed") })
    {
        for (int i = 0; i < 2; ++i)
        {
            // A new answerer for each round, so seen() starts empty and must hold exactly one box.
            tarntest::ModalAnswerer answerer;
            answerer.messageBox(QMessageBox::Yes);
            emit view->doubleClicked(indexOf(title));
            QCOMPARE(answerer.seen().size(), 1);
            // "unnamed" is only the title of the row; the question and the written file use the
            // name "attachment".
            const QString name = title == "unnamed" ? QStringLiteral("attachment") : title;
            QCOMPARE(answerer.seen().front().text, QStringLiteral("Would you like to open attachment '%1' using the associated application?").arg(name));
        }
    }
    QCOMPARE(m_catcher.urls.size(), 4);

    // The canonical path is used because the temporary folder may itself be reached through a
    // symbolic link, which would make equal places compare as different.
    const QString attachments = QDir(m_temp->path()).canonicalPath() + "/VANTOR/Attachments";
    QStringList folders;
    for (const QUrl& url : m_catcher.urls)
    {
        const QFileInfo file(url.toLocalFile());
        // Each file lies in a folder of its own, as in VANTOR/Attachments/<32 characters>/a,b.txt,
        // so two steps up from the file lead to Attachments.
        QCOMPARE(QFileInfo(file.absolutePath()).absolutePath(), attachments);
        folders << file.absolutePath();
        struct stat status = {};
        QCOMPARE(::stat(QFile::encodeName(file.absolutePath()).constData(), &status), 0);
        // Only the owner may list, enter or change the folder; group and others get no rights.
        QCOMPARE(int(status.st_mode & 0777), 0700);
        QCOMPARE(QFileInfo(file.absolutePath()).fileName().size(), 32);
    }
    folders.removeDuplicates();
    // Four openings give four folders: opening the same attachment again does not reuse the
    // earlier one.
    QCOMPARE(folders.size(), 4);
    QCOMPARE(QFileInfo(m_catcher.urls[0].toLocalFile()).fileName(), QStringLiteral("a,b.txt"));
    QCOMPARE(tarntest::readFile(m_catcher.urls[0].toLocalFile()), FirstData);
    QCOMPARE(QFileInfo(m_catcher.urls[2].toLocalFile()).fileName(), QStringLiteral("attachment"));
    QCOMPARE(tarntest::readFile(m_catcher.urls[3].toLocalFile()), UnnamedData);
}

void SidebarAttachmentsTest::plantedLink()
{
    // Someone else's "VANTOR": a symbolic link to a folder of theirs.
    const QString elsewhere = m_temp->filePath("elsewhere");
    // Attachments already exists behind the link, so following the link would give a usable path.
    // The opening has to fail because VANTOR is a link, not because something is missing.
    QVERIFY(QDir().mkpath(elsewhere + "/Attachments"));
    QVERIFY(QFile::link(elsewhere, m_temp->filePath("VANTOR")));

    tarntest::ModalAnswerer answerer;
    answerer.messageBox(QMessageBox::Yes);
    // The answers are used in order: Yes to the question whether to open, then Ok to the error
    // box.
    answerer.messageBox(QMessageBox::Ok);
    PDFSidebarWidgetTestAccess::openAttachment(m_sidebar->sidebar.get(), attachedFile("a,b.txt"));
    QCOMPARE(answerer.seen().size(), 2);
    QCOMPARE(answerer.seen()[1].text, QStringLiteral("Failed to create temporary directory for attachment."));
    QVERIFY(m_catcher.urls.isEmpty());
    // Nothing may have been written through the link, not even an empty folder.
    QVERIFY(QDir(elsewhere + "/Attachments").isEmpty());
}

void SidebarAttachmentsTest::traversalName()
{
    tarntest::ModalAnswerer answerer;
    answerer.messageBox(QMessageBox::Yes);
    PDFSidebarWidgetTestAccess::openAttachment(m_sidebar->sidebar.get(), attachedFile("../../x"));
    QCOMPARE(answerer.seen().size(), 1);
    // The question already shows the reduced name, so the user sees the name that the file will
    // really have.
    QCOMPARE(answerer.seen().front().text, QStringLiteral("Would you like to open attachment 'x' using the associated application?"));
    QCOMPARE(m_catcher.urls.size(), 1);
    const QFileInfo opened(m_catcher.urls.front().toLocalFile());
    QCOMPARE(opened.fileName(), QStringLiteral("x"));
    // Joined unchanged to Attachments/<folder>, "../../x" would end up as VANTOR/x. The parent
    // check proves that the file stayed in its own folder.
    QCOMPARE(QFileInfo(opened.absolutePath()).absolutePath(), QDir(m_temp->path()).canonicalPath() + "/VANTOR/Attachments");
    QCOMPARE(tarntest::readFile(opened.filePath()), TraversalData);
}

void SidebarAttachmentsTest::contextMenuAndSaveDialog()
{
    QTreeView* view = m_sidebar->child<QTreeView>("attachmentsTreeView");
    m_sidebar->sidebar->show();
    m_sidebar->sidebar->selectPage(PDFSidebarWidget::Attachments);
    // The row's rectangle and the popup menu need a window that is laid out and on screen.
    QVERIFY(QTest::qWaitForWindowExposed(m_sidebar->sidebar.get()));

    QStringList actions;
    QString proposed;
    tarntest::ModalAnswerer answerer;
    answerer.custom([&proposed](QDialog* dialog) {
        QFileDialog* fileDialog = qobject_cast<QFileDialog*>(dialog);
        if (!fileDialog)
        {
            return false;
        }
        // The proposal is read before the dialog is rejected; rejecting it means that no file is
        // saved.
        proposed = fileDialog->selectedFiles().value(0);
        fileDialog->reject();
        return true;
    });
    QTimer timer;
    timer.setInterval(10);
    // The menu blocks inside the emit below, so the test cannot reach it from there. This timer
    // fires in the menu's event loop, notes the entries, closes the menu and triggers the save
    // action.
    connect(&timer, &QTimer::timeout, [&]() {
        if (QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget()))
        {
            // Stopped first, because the save dialog runs events too and the timer would otherwise
            // keep firing during it.
            timer.stop();
            QAction* save = nullptr;
            for (QAction* action : menu->actions())
            {
                actions << action->text();
                save = action->text() == "Save to File..." ? action : save;
            }
            menu->close();
            if (save)
            {
                save->trigger();
            }
        }
    });
    timer.start();
    const QModelIndex index = indexOf("../../x");
    // visualRect() gives a point inside the viewport only for a row that is scrolled into view.
    view->scrollTo(index);
    emit view->customContextMenuRequested(view->visualRect(index).center());
    QCOMPARE(actions, (QStringList{ "Open Attachment", "Save to File..." }));
    // Only the file name part of the document's name is proposed.
    QTRY_COMPARE(QFileInfo(proposed).fileName(), QStringLiteral("x"));
    QCOMPARE(QFileInfo(proposed).absolutePath(), QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)).absolutePath());

    // Below the last row there is no attachment and no menu.
    actions.clear();
    // Runs again in case a menu does appear: it would then be closed and its entries recorded, and
    // the test would fail rather than hang.
    timer.start();
    // Two pixels above the lower edge; this relies on the four rows not filling the view.
    emit view->customContextMenuRequested(QPoint(5, view->viewport()->height() - 2));
    QCoreApplication::processEvents();
    timer.stop();
    QVERIFY(actions.isEmpty());
}

void SidebarAttachmentsTest::commentFilesByPage()
{
    // Replaces the document from init() in the same sidebar, so the four earlier rows must be
    // gone.
    m_sidebar->setDocument(sidebarfixture::readDocument(commentAttachmentsDocument(true)));
    pdf::PDFAttachmentsTreeItemModel* model = PDFSidebarWidgetTestAccess::attachmentsModel(m_sidebar->sidebar.get());

    // The document's own file, then a row for each page with files, in page order.
    QCOMPARE(model->rowCount(QModelIndex()), 3);
    const QModelIndex own = model->index(0, 0, QModelIndex());
    const QModelIndex firstPage = model->index(1, 0, QModelIndex());
    const QModelIndex thirdPage = model->index(2, 0, QModelIndex());
    QCOMPARE(own.data().toString(), QStringLiteral("own.txt"));
    QCOMPARE(firstPage.data().toString(), QStringLiteral("Page 1"));
    QCOMPARE(thirdPage.data().toString(), QStringLiteral("Page 3"));
    // A page row only groups files: it has neither a file nor an object reference behind it.
    QVERIFY(model->getAttachedFile(firstPage) == nullptr);
    QVERIFY(model->getAttachedFileObject(thirdPage).isNull());

    QStringList titles;
    QStringList descriptions;
    for (const QModelIndex& page : { firstPage, thirdPage })
    {
        for (int row = 0; row < model->rowCount(page); ++row)
        {
            const QModelIndex index = model->index(row, 0, page);
            QVERIFY(model->getAttachedFile(index) != nullptr);
            titles << index.data().toString();
            descriptions << model->index(row, pdf::PDFAttachmentsTreeItemModel::Description, page).data().toString();
        }
    }
    // The fourth title comes from the comment's text, because that file specification has no name.
    QCOMPARE(titles, (QStringList{ "notes.txt", "data.csv", "table.bin", "attached.dat", "report.txt" }));
    QCOMPARE(descriptions.first(), QStringLiteral("About notes.txt"));

    // The page shows in the tree, opened; a page row has no menu and opens nothing.
    QTreeView* view = m_sidebar->child<QTreeView>("attachmentsTreeView");
    QVERIFY(view->isExpanded(thirdPage));
    QVERIFY(!m_sidebar->sidebar->isEmpty(PDFSidebarWidget::Attachments));
    tarntest::ModalAnswerer answerer;
    // No answer is queued yet, so seen() must stay empty here and can still be compared with 1
    // after the next double click.
    emit view->doubleClicked(firstPage);
    QVERIFY(answerer.seen().isEmpty());
    QVERIFY(m_catcher.urls.isEmpty());

    // A comment's file opens through the same private folder as the document's own.
    answerer.messageBox(QMessageBox::Yes);
    // The first file of page 3 is table.bin, so this also checks that compressed binary data is
    // written unchanged.
    emit view->doubleClicked(model->index(0, 0, thirdPage));
    QCOMPARE(answerer.seen().size(), 1);
    QCOMPARE(answerer.seen().front().text, QStringLiteral("Would you like to open attachment 'table.bin' using the associated application?"));
    QCOMPARE(m_catcher.urls.size(), 1);
    const QFileInfo opened(m_catcher.urls.front().toLocalFile());
    QCOMPARE(QFileInfo(opened.absolutePath()).absolutePath(), QDir(m_temp->path()).canonicalPath() + "/VANTOR/Attachments");
    QCOMPARE(tarntest::readFile(opened.filePath()), commentFiles()[2].data);
}

void SidebarAttachmentsTest::commentFilesAsSavedByPdfdetach()
{
    if (!tarntest::hasProgram(QStringLiteral("pdfdetach")))
    {
        QSKIP("pdfdetach is not installed");
    }
    const QString documentPath = m_temp->filePath("comments.pdf");
    // The same bytes on disk serve both programs, so any difference comes from the way they
    // extract the files.
    QVERIFY(tarntest::writeFile(documentPath, commentAttachmentsDocument(false)));
    const QString peerFolder = m_temp->filePath("pdfdetach");
    QVERIFY(QDir().mkpath(peerFolder));
    const tarntest::ProcessResult detached =
        tarntest::runProcess(QStringLiteral("pdfdetach"), { QStringLiteral("-saveall"), QStringLiteral("-o"), peerFolder, documentPath });
    QVERIFY2(detached.exitCode == 0, detached.standardError.constData());

    m_sidebar->setDocument(sidebarfixture::readDocument(tarntest::readFile(documentPath)));
    pdf::PDFAttachmentsTreeItemModel* model = PDFSidebarWidgetTestAccess::attachmentsModel(m_sidebar->sidebar.get());
    const QString ourFolder = m_temp->filePath("ours");
    QVERIFY(QDir().mkpath(ourFolder));
    int saved = 0;
    // Starts at 1 to skip own.txt in row 0; only the files below the page rows are compared.
    for (int pageRow = 1; pageRow < model->rowCount(QModelIndex()); ++pageRow)
    {
        const QModelIndex page = model->index(pageRow, 0, QModelIndex());
        for (int row = 0; row < model->rowCount(page); ++row)
        {
            const pdf::PDFAttachedFile* file = model->getAttachedFile(model->index(row, 0, page));
            const QString name = QFileInfo(file->getPlatformFileName()).fileName();
            QVERIFY(PDFSidebarWidgetTestAccess::saveAttachment(m_sidebar->sidebar.get(), file, ourFolder + "/" + name));
            // Checked before the contents, so that a file pdfdetach named differently is reported
            // by its name.
            QVERIFY2(QFileInfo::exists(peerFolder + "/" + name), qPrintable(name));
            QCOMPARE(tarntest::readFile(ourFolder + "/" + name), tarntest::readFile(peerFolder + "/" + name));
            ++saved;
        }
    }
    // Two files on page 1 and two on page 3. Without this count, a model with no page rows would
    // pass with nothing compared.
    QCOMPARE(saved, 4);
}

// Creates the application object and runs the private slots as tests. The moc file below must
// follow the two Q_OBJECT classes, since its code needs their full definitions.
QTEST_MAIN(SidebarAttachmentsTest)
#include "test_sidebar_attachments.moc"
