// SPDX-License-Identifier: AGPL-3.0-or-later
// The document properties dialog: overview, information, security, fonts, display settings and XMP metadata.
#pragma once

#include "controller/pdffileinfo.h"
#include "pdfdocument.h"
#include "pdffont.h"

#include <QtCore/QFuture>
#include <QtCore/QFutureWatcher>
#include <QtWidgets/QDialog>

#include <deque>
#include <set>
#include <vector>

class QCloseEvent;
class QMutex;
class QTreeWidgetItem;
class Ui_PDFDocumentPropertiesDialog;

namespace pdfviewer
{

// Writes the engine's rows of a font as nested tree items under a root item.
class PDFTreeFactory : public pdf::ITreeFactory
{
public:
    explicit PDFTreeFactory(QTreeWidgetItem* root) : m_items({ root }) { }

    void pushItem(QList<QString> texts) override;
    void addItem(QList<QString> texts) override;
    void popItem() override;

private:
    std::deque<QTreeWidgetItem*> m_items;
};

class PDFDocumentPropertiesDialog : public QDialog
{
    Q_OBJECT

public:
    // Both pointers must stay valid while the dialog lives; the file facts are
    // read during construction only.
    explicit PDFDocumentPropertiesDialog(const pdf::PDFDocument* document, const PDFFileInfo* fileInfo, QWidget* parent);
    ~PDFDocumentPropertiesDialog() override;

    // The Overview's unlock button ended the dialog (rejected).
    bool isUnlockPermissionsRequested() const { return m_isUnlockPermissionsRequested; }
    // The XMP text differs from the one the document had when the dialog opened.
    bool isXMPMetadataModified() const;
    // The XMP text as UTF-8.
    QByteArray getXMPMetadata() const;

    // The type text of the Fonts tab (empty for an unknown type).
    static QString getFontTypeText(pdf::FontType fontType);
    // A font's listed name: its name without a subset tag, else the resource name.
    static QString getFontDisplayName(const QByteArray& fontName, const QByteArray& resourceName);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void initializeOverview(const pdf::PDFDocument* document, const PDFFileInfo* fileInfo);
    void initializeProperties(const pdf::PDFDocument* document);
    void initializeFileInfoProperties(const PDFFileInfo* fileInfo);
    void initializeSecurity(const pdf::PDFDocument* document);
    void initializeFonts(const pdf::PDFDocument* document);
    void initializeDisplayAndPrintSettings(const pdf::PDFDocument* document);
    void initializeXMPMetadata(const pdf::PDFDocument* document);

    // What the pages of one fonts task share: the objects already looked at (fonts, forms, patterns,
    // appearances) and the lock of the gathered items.
    struct FontGathering
    {
        std::set<pdf::PDFObjectReference>* handled;
        QMutex* handledMutex;
        QMutex* itemsMutex;

        // True the first time a reference is met (always for a direct object).
        bool firstTime(const pdf::PDFObject& object) const;
    };

    // The fonts of a page: its resources with the forms, patterns and Type 3 glyphs they draw, and the
    // appearances of its annotations.
    void gatherPageFonts(size_t pageIndex, std::set<pdf::PDFObjectReference>* handled, QMutex* handledMutex, QMutex* itemsMutex);
    void gatherResourceFonts(const pdf::PDFDictionary* resources, int depth, const FontGathering& gathering);
    void gatherFormFonts(const pdf::PDFObject& form, int depth, const FontGathering& gathering);
    void gatherFont(const QByteArray& resourceName, const pdf::PDFObject& font, const FontGathering& gathering);
    void onFontsFinished();
    void createDefaultXMPMetadata();
    // Waits for the fonts task and frees what it made but nobody placed.
    void waitForFontsAndDiscard();

    Ui_PDFDocumentPropertiesDialog* ui;
    std::vector<QTreeWidgetItem*> m_fontTreeWidgetItems;
    QFuture<void> m_future;
    QFutureWatcher<void> m_futureWatcher;
    QString m_xmpMetadata;
    const pdf::PDFDocument* m_document;
    bool m_hasXMPMetadata = false;
    bool m_isUnlockPermissionsRequested = false;
};

}   // namespace pdfviewer
