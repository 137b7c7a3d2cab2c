// SPDX-License-Identifier: AGPL-3.0-or-later
// A side bar on a real PDF view, with the services the main window gives it,
// and the fixture documents of the side bar tests (written byte by byte).
#pragma once

#include "../widgets/widgetfixtures.h"

#include "controller/pdftexttospeech.h"
#include "controller/pdfviewersettings.h"
#include "sidebar/pdfbookmarkmanager.h"
#include "sidebar/pdfsidebarwidget.h"

#include "pdfcertificatestore.h"
#include "pdftarnpermissions.h"
#include "pdfthumbnailsitemmodel.h"

#include <QtCore/QDir>
#include <QtCore/QMimeData>
#include <QtCore/QTemporaryDir>
#include <QtCore/QStandardPaths>
#include <QtTest/QtTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>

#include <memory>

namespace pdfviewer
{

// Reaches the side bar's private helpers of the thumbnail drag and drop.
class PDFSidebarWidgetTestAccess
{
public:
    // The forwarders of this class touch private members, so PDFSidebarWidget must name it as a
    // friend; renaming it or moving it to another namespace breaks the build.
    static pdf::PDFInteger dropPosition(const PDFSidebarWidget* sidebar, QPoint point, QRect* indicator)
    {
        return sidebar->getThumbnailDropPosition(point, indicator);
    }

    static QStringList droppedFiles(const PDFSidebarWidget* sidebar, const QMimeData* mimeData)
    {
        return sidebar->getDroppedFiles(mimeData);
    }

    static pdf::PDFThumbnailsItemModel* thumbnailsModel(const PDFSidebarWidget* sidebar) { return sidebar->m_thumbnailsModel; }

    static pdf::PDFAttachmentsTreeItemModel* attachmentsModel(const PDFSidebarWidget* sidebar) { return sidebar->m_attachmentsTreeModel; }
    static bool saveAttachment(PDFSidebarWidget* sidebar, const pdf::PDFAttachedFile* attachedFile, const QString& fileName)
    {
        return sidebar->saveAttachmentToFile(attachedFile, fileName);
    }
    static void openAttachment(PDFSidebarWidget* sidebar, const pdf::PDFAttachedFile* attachedFile) { sidebar->openAttachment(attachedFile); }
};

}   // namespace pdfviewer

namespace sidebarfixture
{

using widgetfixtures::FixturePage;

// Object numbers of extra objects follow the pages: the first extra object of
// a document with n pages is 4 + 2n.
inline int firstExtraObject(int pageCount)
{
    // Pages start at object 4 and take two numbers each, so with two pages they are 4 and 6 and
    // the first extra object is 8.
    return 4 + 2 * pageCount;
}

inline QByteArray ref(int objectNumber)
{
    return QByteArray::number(objectNumber) + " 0 R";
}

// The parts can be combined freely, because buildFixture works out the numbers of their objects as
// it adds them.
struct FixtureContent
{
    // Needs at least two pages: the second bookmark points to object 6, which is the outline root
    // itself if there is only one page.
    bool outline = false;
    bool layers = false;
    bool attachment = false;
    bool annotation = false;
    // Given without the leading slash, which buildFixture adds.
    QByteArray pageMode;        // e.g. "UseThumbs"; empty for none
    QByteArray nonFullScreen;   // NonFullScreenPageMode, empty for none
    int pageCount = 2;
};

inline QByteArray buildFixture(const FixtureContent& content)
{
    QList<QByteArray> extra;
    QByteArray catalog;
    const int base = firstExtraObject(content.pageCount);
    // Gives the number that the next appended object will have, so each block must call it before
    // it appends. With two pages, the outline takes 8 to 10 and the layers then get 11 and 12.
    auto next = [&]() { return base + int(extra.size()); };

    if (content.outline)
    {
        const int root = next();
        // The root and its two items refer to each other by root + 1 and root + 2, so these three
        // objects must stay together and in this order.
        extra << "<< /Type /Outlines /First " + ref(root + 1) + " /Last " + ref(root + 2) + " /Count 2 >>";
        extra << "<< /Title (Chapter One) /Parent " + ref(root) + " /Next " + ref(root + 2) + " /Dest [4 0 R /Fit] >>";
        extra << "<< /Title (Chapter Two) /Parent " + ref(root) + " /Prev " + ref(root + 1) + " /Dest [6 0 R /Fit] >>";
        catalog += "/Outlines " + ref(root) + " ";
    }
    if (content.layers)
    {
        const int first = next();
        extra << "<< /Type /OCG /Name (Drawings) >>";
        extra << "<< /Type /OCG /Name (Notes layer) >>";
        // The first layer starts visible and the second hidden, so a test can tell both states
        // apart.
        catalog += "/OCProperties << /OCGs [" + ref(first) + " " + ref(first + 1) + "] /D << /Order [" + ref(first) + " " + ref(first + 1) +
                   "] /ON [" + ref(first) + "] /OFF [" + ref(first + 1) + "] >> >> ";
    }
    if (content.attachment)
    {
        const int fileEntry = next();
        extra << "<< /Type /Filespec /F (readme.txt) /UF (readme.txt) /Desc (Read me first) /EF << /F " + ref(fileEntry + 1) + " >> >>";
        // The length must equal the number of bytes in the stream, here the five of "hello".
        extra << "<< /Type /EmbeddedFile /Length 5 >>\nstream\nhello\nendstream";
        catalog += "/Names << /EmbeddedFiles << /Names [(readme.txt) " + ref(fileEntry) + "] >> >> ";
    }
    QByteArray annots;
    if (content.annotation)
    {
        const int annotation = next();
        extra << "<< /Type /Annot /Subtype /Text /Rect [100 100 120 120] /Contents (A comment) /T (Reviewer) >>";
        annots = "/Annots [" + ref(annotation) + "] ";
    }
    if (!content.pageMode.isEmpty())
    {
        catalog += "/PageMode /" + content.pageMode + " ";
    }
    if (!content.nonFullScreen.isEmpty())
    {
        catalog += "/ViewerPreferences << /NonFullScreenPageMode /" + content.nonFullScreen + " >> ";
    }

    QList<FixturePage> pages;
    for (int i = 0; i < content.pageCount; ++i)
    {
        // The annotation is attached to the first page only.
        pages << FixturePage{ widgetfixtures::textPage(i + 1), "0 0 595 842", 0, i == 0 ? annots : QByteArray() };
    }
    return widgetfixtures::buildDocument(pages, extra, catalog);
}

inline pdf::PDFDocumentPointer readDocument(const QByteArray& bytes, const QString& password = QString())
{
    // Without a password the callback reports failure through ok, so an encrypted document is
    // refused instead of being tried with an empty answer.
    pdf::PDFDocumentReader reader(nullptr, [password](bool* ok) { *ok = !password.isEmpty(); return password; }, true, false);
    pdf::PDFDocument document = reader.readFromBuffer(bytes);
    if (!reader.isSuccessfull())
    {
        qWarning() << "reading failed:" << reader.getErrorMessage();
        // Callers have to check for this null pointer, as setFixture does.
        return nullptr;
    }
    return pdf::PDFDocumentPointer(new pdf::PDFDocument(std::move(document)));
}

// The main window's services around one side bar.
struct Sidebar
{
    explicit Sidebar(bool editableOutline = true, QSize size = QSize(404, 600))
    {
        // The view comes first because the speech service and the side bar are both given its draw
        // proxy.
        widget = std::make_unique<pdf::PDFWidget>(&cmsManager, pdf::RendererEngine::Blend2D_Parallel, nullptr);
        widget->resize(800, 600);
        settings = std::make_unique<pdfviewer::PDFViewerSettings>(nullptr);
        bookmarkManager = std::make_unique<pdfviewer::PDFBookmarkManager>(nullptr);
        textToSpeech = std::make_unique<pdfviewer::PDFTextToSpeech>(nullptr);
        textToSpeech->setProxy(widget->getDrawWidgetProxy());
        // The side bar gets plain pointers to services that this struct owns, so they have to
        // exist before it and outlive it.
        sidebar = std::make_unique<pdfviewer::PDFSidebarWidget>(widget->getDrawWidgetProxy(), textToSpeech.get(), &certificateStore,
                                                                bookmarkManager.get(), settings.get(), editableOutline, nullptr);
        sidebar->resize(size);
    }

    // Members die in reverse order of declaration, which would take the activity and the document
    // away before the side bar and the view that were given them. Both are therefore destroyed by
    // hand, the side bar first because it was built on the view's proxy.
    ~Sidebar()
    {
        sidebar.reset();
        widget.reset();
    }

    // As the controller installs a document: the view and the services first, then the side bar.
    void setDocument(pdf::PDFDocumentPointer newDocument, pdf::PDFModifiedDocument::ModificationFlags flags = pdf::PDFModifiedDocument::Reset,
                     const std::vector<pdf::PDFSignatureVerificationResult>& signatures = {})
    {
        // The old activity stays alive until everything has the new one.
        std::unique_ptr<pdf::PDFOptionalContentActivity> oldActivity;
        // Setting the same document again keeps its activity, and with it the current layer
        // states; only a different document, or a missing activity, leads to a new one.
        if (newDocument != document || !activity)
        {
            oldActivity = std::move(activity);
            // A null document is allowed and leaves no activity, which is how a test closes the
            // document.
            activity = newDocument ? std::make_unique<pdf::PDFOptionalContentActivity>(newDocument.data(), pdf::OCUsage::View) : nullptr;
        }
        document = newDocument;
        pdf::PDFModifiedDocument modified(document, activity.get(), flags);
        widget->setDocument(modified);
        textToSpeech->setDocument(modified);
        bookmarkManager->setDocument(modified);
        sidebar->setDocument(modified, signatures);
    }

    bool setFixture(const sidebarfixture::FixtureContent& content, pdf::PDFModifiedDocument::ModificationFlags flags = pdf::PDFModifiedDocument::Reset)
    {
        // If the document can't be read, the previous one stays installed and false is returned.
        pdf::PDFDocumentPointer newDocument = readDocument(buildFixture(content));
        if (!newDocument)
        {
            return false;
        }
        setDocument(newDocument, flags);
        return true;
    }

    template<typename T>
    T* child(const char* name) const
    {
        // Finds a child by its object name at any depth and returns null if the name or the type
        // doesn't fit, so the names used here must match those set in the side bar.
        return sidebar->findChild<T*>(QString::fromLatin1(name));
    }

    QListView* thumbnailsList() const { return child<QListView>("thumbnailsListView"); }
    QStackedWidget* stack() const { return child<QStackedWidget>("stackedWidget"); }
    // Needs the stack to exist and to have a current page, since neither pointer is checked.
    QString currentPageName() const { return stack()->currentWidget()->objectName(); }

    // The view and the side bar hold the addresses of these two managers, so they are declared
    // first and thus destroyed last.
    pdf::PDFCMSManager cmsManager;
    pdf::PDFCertificateStore certificateStore;
    std::unique_ptr<pdf::PDFWidget> widget;
    std::unique_ptr<pdfviewer::PDFViewerSettings> settings;
    std::unique_ptr<pdfviewer::PDFBookmarkManager> bookmarkManager;
    std::unique_ptr<pdfviewer::PDFTextToSpeech> textToSpeech;
    std::unique_ptr<pdfviewer::PDFSidebarWidget> sidebar;
    pdf::PDFDocumentPointer document;
    std::unique_ptr<pdf::PDFOptionalContentActivity> activity;
};

}   // namespace sidebarfixture
