// SPDX-License-Identifier: AGPL-3.0-or-later
// The document properties dialog: overview, information, security, fonts, display settings and XMP metadata.
#include "pdfdocumentpropertiesdialog.h"

#include "ui_pdfdocumentpropertiesdialog.h"

#include "pdfexecutionpolicy.h"
#include "pdfrenderer.h"
#include "pdfsecurityhandler.h"
#include "pdftarnpermissions.h"
#include "pdfwidgetutils.h"

#include <QtConcurrent/QtConcurrent>
#include <QtCore/QLocale>
#include <QtCore/QMutex>
#include <QtCore/QXmlStreamWriter>
#include <QtGui/QCloseEvent>
#include <QtGui/QIcon>
#include <QtGui/QPageSize>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QTreeWidget>

#include <algorithm>

namespace pdfviewer
{

namespace
{

// The tree given as parent appends the group as a top-level item and owns it from then on.
QTreeWidgetItem* addGroup(QTreeWidget* tree, const QString& title)
{
    return new QTreeWidgetItem(tree, QStringList{ title });
}

// The group owns its rows. This also holds for a font's item that is not yet in a tree, so
// deleting such an item removes its rows with it.
void addRow(QTreeWidgetItem* group, const QString& label, const QString& value)
{
    new QTreeWidgetItem(group, QStringList{ label, value });
}

// To be called after the last row is added: expanding reaches only items that exist, and the
// column is measured on the rows that are then visible.
void finishTree(QTreeWidget* tree)
{
    tree->expandAll();
    tree->resizeColumnToContents(0);
}

// An invalid date gives an empty text, so its row stays in the tree with an empty value. The time
// is printed in the zone the value carries, without conversion to local time.
QString longDateTime(const QLocale& locale, const QDateTime& dateTime)
{
    return dateTime.isValid() ? locale.toString(dateTime, QLocale::LongFormat) : QString();
}

QString yesNo(bool value)
{
    return value ? PDFDocumentPropertiesDialog::tr("Yes") : PDFDocumentPropertiesDialog::tr("No");
}

// A subset font is named with a tag of six capitals and "+" before its name.
bool isSubsetName(const QByteArray& name)
{
    // The size test demands at least one character after the "+": "ABCDEF+X" has 8 and passes,
    // "ABCDEF+" has 7 and fails. It also comes first so that name[6] and the six characters before
    // it exist.
    return name.size() > 7 && name[6] == '+' && std::all_of(name.cbegin(), name.cbegin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; });
}

// The first page's rotated media box in millimetres, and its paper size.
QSizeF firstPageSizeMM(const pdf::PDFDocument* document)
{
    // Callers check that the page count is above zero before they ask for page 0.
    const pdf::PDFPage* page = document->getCatalog()->getPage(0);
    return page ? pdf::PDFPage::getRectMM(page->getRotatedMediaBox()).size() : QSizeF();
}

QPageSize paperOf(const QSizeF& sizeMM)
{
    // The match tolerates small deviations and ignores orientation: 210 x 297 mm and 297 x 210 mm
    // are both named A4.
    return QPageSize(sizeMM, QPageSize::Millimeter, QString(), QPageSize::FuzzyOrientationMatch);
}

// Sizes in kB and MB are written without group separators ("1024 kB").
QLocale sizeLocale()
{
    // Only grouping is switched off; the decimal sign still follows the user's locale.
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    return locale;
}

QLabel* plainLabel(const QString& text, QWidget* parent)
{
    QLabel* label = new QLabel(parent);
    // Left to itself a QLabel guesses the format and would render a title such as "<b>x</b>" as
    // markup. These texts come from the document, so they are shown literally.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setText(text);
    return label;
}

}   // namespace

// The new item becomes the parent of what follows until the matching popItem(). Starting at item
// R, push A, add B, pop, add C gives R with the children A and C, and B below A.
void PDFTreeFactory::pushItem(QList<QString> texts)
{
    QTreeWidgetItem* item = new QTreeWidgetItem(m_items.back(), texts);
    m_items.push_back(item);
}

void PDFTreeFactory::addItem(QList<QString> texts)
{
    new QTreeWidgetItem(m_items.back(), texts);
}

void PDFTreeFactory::popItem()
{
    // The bottom entry is never removed, so m_items.back() stays valid even when a caller pops
    // more often than it pushed.
    if (m_items.size() > 1)
    {
        m_items.pop_back();
    }
}

// Fills the pages from the document and the file information. Both pointers must be valid;
// fileInfo is read only during construction, but the document is kept for the font job and for the
// default metadata, so it must outlive the dialog. The font job runs in the background from
// initializeFonts() on, while the remaining pages are still being filled.
PDFDocumentPropertiesDialog::PDFDocumentPropertiesDialog(const pdf::PDFDocument* document, const PDFFileInfo* fileInfo, QWidget* parent)
    : QDialog(parent), ui(new Ui_PDFDocumentPropertiesDialog), m_document(document)
{
    ui->setupUi(this);

    initializeProperties(document);
    initializeFileInfoProperties(fileInfo);
    initializeSecurity(document);
    initializeFonts(document);
    initializeDisplayAndPrintSettings(document);
    initializeXMPMetadata(document);
    initializeOverview(document, fileInfo);

    connect(ui->xmpMetadataDefaultPushButton, &QPushButton::clicked, this, &PDFDocumentPropertiesDialog::createDefaultXMPMetadata);
    // Every way out (accept, reject, the unlock button) passes through done().
    connect(this, &QDialog::finished, this, &PDFDocumentPropertiesDialog::waitForFontsAndDiscard);

    const int minimumSectionSize = pdf::PDFWidgetUtils::scaleDPI_x(this, 300);
    // Runs after setupUi(), which creates the trees. The minimum applies to each column, so short
    // labels do not squeeze the values together.
    for (QTreeWidget* tree : findChildren<QTreeWidget*>())
    {
        tree->header()->setMinimumSectionSize(minimumSectionSize);
    }

    pdf::PDFWidgetUtils::scaleWidget(this, QSize(750, 600));
    pdf::PDFWidgetUtils::style(this);
}

// A dialog can be destroyed without ever having been closed, so the wait is repeated here. The
// font job uses this object and its item list, and must have ended before either goes away.
PDFDocumentPropertiesDialog::~PDFDocumentPropertiesDialog()
{
    waitForFontsAndDiscard();
    delete ui;
}

// Waits before the base class handles the event. That handler may itself reject the dialog and so
// come to waitForFontsAndDiscard() again through finished(); the second pass finds a finished job
// and an empty list and does nothing.
void PDFDocumentPropertiesDialog::closeEvent(QCloseEvent* event)
{
    waitForFontsAndDiscard();
    QDialog::closeEvent(event);
}

// The job is not cancelled but waited for, which blocks the caller until the last page is done.
// Only after that may the list be touched without the lock. Items still in it have not been handed
// to the tree by onFontsFinished(), so they have no other owner and are deleted here. Clearing the
// list makes repeated calls harmless.
void PDFDocumentPropertiesDialog::waitForFontsAndDiscard()
{
    m_futureWatcher.waitForFinished();
    qDeleteAll(m_fontTreeWidgetItems);
    m_fontTreeWidgetItems.clear();
}

// Compares with the text the editor gave back right after loading, not with the bytes of the
// stream, so merely opening the dialog never counts as a change. Typing something and removing it
// again gives false as well.
bool PDFDocumentPropertiesDialog::isXMPMetadataModified() const
{
    return ui->xmpMetadataPlainTextEdit->document()->toPlainText() != m_xmpMetadata;
}

// Returns the editor's current text, changed or not, with LF line ends. Ask
// isXMPMetadataModified() first to learn whether it differs from what was loaded.
QByteArray PDFDocumentPropertiesDialog::getXMPMetadata() const
{
    return ui->xmpMetadataPlainTextEdit->document()->toPlainText().toUtf8();
}

// Builds the summary page in code and puts it in front of the pages from the form. It repeats the
// main facts of the other pages in a shorter form: rows without a value are left out, sizes are
// rounded and dates are in local time.
void PDFDocumentPropertiesDialog::initializeOverview(const pdf::PDFDocument* document, const PDFFileInfo* fileInfo)
{
    setWindowTitle(tr("Document Info"));

    const QLocale locale;
    const pdf::PDFTarnPermissions::ProtectionSummary summary = pdf::PDFTarnPermissions::getProtectionSummary(document);

    QScrollArea* scrollArea = new QScrollArea(ui->tabWidget);
    scrollArea->setObjectName("overviewTab");
    scrollArea->setWidgetResizable(true);
    scrollArea->setFrameShape(QFrame::NoFrame);
    QWidget* content = new QWidget(scrollArea);
    QVBoxLayout* contentLayout = new QVBoxLayout(content);

    // Protection
    QGroupBox* protectionGroupBox = new QGroupBox(tr("Protection"), content);
    QVBoxLayout* protectionLayout = new QVBoxLayout(protectionGroupBox);
    QLabel* headlineLabel = plainLabel(summary.headline, protectionGroupBox);
    headlineLabel->setObjectName("protectionHeadlineLabel");
    QFont headlineFont = headlineLabel->font();
    headlineFont.setWeight(QFont::Bold);
    headlineLabel->setFont(headlineFont);
    if (summary.isProtected)
    {
        // An icon, not a character: without an emoji font that would be an empty box.
        QHBoxLayout* headlineLayout = new QHBoxLayout();
        QLabel* lockIcon = new QLabel(protectionGroupBox);
        lockIcon->setObjectName("protectionHeadlineIcon");
        // The icon is as high as a line of the bold headline, so it follows the user's font size.
        // The pixmap is requested for the dialog's pixel ratio to stay sharp on dense screens.
        const int iconSize = QFontMetrics(headlineFont).height();
        lockIcon->setPixmap(QIcon(":/resources/lock.svg").pixmap(QSize(iconSize, iconSize), devicePixelRatio()));
        headlineLayout->addWidget(lockIcon);
        headlineLayout->addWidget(headlineLabel, 1);
        protectionLayout->addLayout(headlineLayout);
    }
    else
    {
        protectionLayout->addWidget(headlineLabel);
    }
    if (!summary.details.isEmpty())
    {
        protectionLayout->addWidget(plainLabel(summary.details, protectionGroupBox));
    }

    // Makes one label per column: the title, then a line for each entry with the mark and two
    // spaces before it. A single label lets the user select the whole list at once with the mouse.
    auto makeColumn = [protectionGroupBox](const QString& title, const QString& mark, const QStringList& entries) {
        QStringList lines{ title };
        for (const QString& entry : entries)
        {
            lines << QString("%1  %2").arg(mark, entry);
        }
        QLabel* label = new QLabel(lines.join('\n'), protectionGroupBox);
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        return label;
    };
    // Each column gets the stretch factor 1, so two columns share the width equally and a single
    // one takes all of it. A column without entries is left out together with its title.
    QHBoxLayout* columnsLayout = new QHBoxLayout();
    if (!summary.allowedOperations.isEmpty())
    {
        columnsLayout->addWidget(makeColumn(tr("Allowed:"), QString(QChar(0x2713)), summary.allowedOperations), 1);
    }
    if (!summary.refusedOperations.isEmpty())
    {
        QLabel* refusedLabel = makeColumn(tr("Not allowed:"), QString(QChar(0x2717)), summary.refusedOperations);
        refusedLabel->setObjectName("protectionNotAllowedLabel");
        columnsLayout->addWidget(refusedLabel, 1);
    }
    protectionLayout->addLayout(columnsLayout);
    if (summary.canBeUnlocked)
    {
        QPushButton* unlockButton = new QPushButton(tr("Enter Permissions Password..."), protectionGroupBox);
        unlockButton->setObjectName("unlockPermissionsButton");
        // Push buttons in a dialog are auto-default otherwise, and Enter could then press this one
        // and close the dialog.
        unlockButton->setAutoDefault(false);
        // The dialog does not ask for the password itself. It records the wish and closes; the
        // flag is set before reject() so that code reacting to the closing already sees it.
        connect(unlockButton, &QPushButton::clicked, this, [this]() {
            m_isUnlockPermissionsRequested = true;
            reject();
        });
        QHBoxLayout* buttonLayout = new QHBoxLayout();
        buttonLayout->addWidget(unlockButton);
        buttonLayout->addStretch();
        protectionLayout->addLayout(buttonLayout);
    }
    contentLayout->addWidget(protectionGroupBox);

    // Document
    QGroupBox* documentGroupBox = new QGroupBox(tr("Document"), content);
    QFormLayout* documentLayout = new QFormLayout(documentGroupBox);
    // A value that is empty or only blanks gets no row, so the callers below need no checks of
    // their own. The test trims, but the value is shown as it came.
    auto addFormRow = [documentGroupBox, documentLayout](const QString& label, const QString& value) {
        if (value.trimmed().isEmpty())
        {
            return;
        }
        QLabel* valueLabel = plainLabel(value, documentGroupBox);
        valueLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
        documentLayout->addRow(label, valueLabel);
    };
    // Converts to local time before printing. The Properties page prints the same dates through
    // longDateTime() without converting, so the two pages can show different hours for one moment.
    auto localDateTime = [&locale](const QDateTime& dateTime) {
        return dateTime.isValid() ? locale.toString(dateTime.toLocalTime(), QLocale::LongFormat) : QString();
    };

    const pdf::PDFDocumentInfo* info = document->getInfo();
    const size_t pageCount = document->getCatalog()->getPageCount();
    QString pages = locale.toString(qulonglong(pageCount));
    // An A4 first page in a document of 12 pages gives "12 (A4, 8.27 x 11.69 in)" in an English
    // locale, since 210 / 25.4 = 8.27 and 297 / 25.4 = 11.69. Only the first page is measured,
    // whatever the size of the others. Without pages the count stands alone.
    if (pageCount > 0)
    {
        const QSizeF sizeMM = firstPageSizeMM(document);
        pages += QString(" (%1, %2 x %3 in)")
                     .arg(paperOf(sizeMM).name(), locale.toString(sizeMM.width() / 25.4, 'f', 2), locale.toString(sizeMM.height() / 25.4, 'f', 2));
    }
    const QLocale sizes = sizeLocale();
    QString fileSize;
    // The limit itself still counts as kB: 1048576 bytes give "1024 kB", and 1536000 bytes give
    // "1.5 MB". A size of zero leaves the text empty, and addFormRow() then drops the row.
    if (fileInfo->fileSize > 1048576)
    {
        fileSize = tr("%1 MB").arg(sizes.toString(double(fileInfo->fileSize) / 1048576.0, 'f', 1));
    }
    else if (fileInfo->fileSize > 0)
    {
        fileSize = tr("%1 kB").arg(sizes.toString(double(fileInfo->fileSize) / 1024.0, 'f', 0));
    }
    const pdf::PDFSecurityHandler* handler = document->getStorage().getSecurityHandler();
    QString encrypted = tr("No");
    // Both conditions are needed: the summary decides whether the document counts as encrypted,
    // and the handler is dereferenced for its mode. If either is missing the text stays "No".
    if (summary.isEncrypted && handler)
    {
        switch (handler->getMode())
        {
            // Only the standard mode has a password, so only here does it matter whether one is
            // needed to open the file. A document with just a permissions password opens without
            // one.
            case pdf::EncryptionMode::Standard:
                encrypted = summary.isPasswordRequiredToOpen ? tr("Yes - a password opens it") : tr("Yes - it opens without a password");
                break;
            case pdf::EncryptionMode::PublicKey:
                encrypted = tr("Yes - a certificate opens it");
                break;
            default:
                encrypted = tr("Yes");
                break;
        }
    }

    addFormRow(tr("File:"), fileInfo->fileName);
    addFormRow(tr("Folder:"), fileInfo->path);
    addFormRow(tr("Title:"), info->title);
    addFormRow(tr("Author:"), info->author);
    addFormRow(tr("Subject:"), info->subject);
    addFormRow(tr("Keywords:"), info->keywords);
    addFormRow(tr("Made with:"), info->creator);
    addFormRow(tr("PDF made by:"), info->producer);
    addFormRow(tr("Created:"), localDateTime(info->creationDate));
    addFormRow(tr("Changed:"), localDateTime(info->modifiedDate));
    addFormRow(tr("Pages:"), pages);
    addFormRow(tr("PDF version:"), QString::fromLatin1(document->getVersion()));
    addFormRow(tr("File size:"), fileSize);
    addFormRow(tr("Encrypted:"), encrypted);
    contentLayout->addWidget(documentGroupBox);

    // Disabled only to draw the note in the palette's muted colour; the label has no function that
    // could be lost.
    QLabel* noteLabel = new QLabel(tr("Every detail (all properties, the security settings, the fonts and the XML metadata) is on the other pages."), content);
    noteLabel->setWordWrap(true);
    noteLabel->setEnabled(false);
    contentLayout->addWidget(noteLabel);
    contentLayout->addStretch(1);

    scrollArea->setWidget(content);
    // Inserting at the front moves the form's own pages one index up. The tab widget keeps its
    // former page current on such an insertion, so the new page must be selected explicitly.
    ui->tabWidget->insertTab(0, scrollArea, tr("Overview"));
    ui->tabWidget->setCurrentIndex(0);
}

// Unlike the overview, this page keeps a row for a property the document does not have and leaves
// its value empty, so the list looks the same for each document. Paper format and size are the
// exception: they need a first page.
void PDFDocumentPropertiesDialog::initializeProperties(const pdf::PDFDocument* document)
{
    const QLocale locale;
    QTreeWidget* tree = ui->propertiesTreeWidget;
    const pdf::PDFDocumentInfo* info = document->getInfo();

    QTreeWidgetItem* properties = addGroup(tree, tr("Properties"));
    addRow(properties, tr("PDF version"), QString::fromLatin1(document->getVersion()));
    addRow(properties, tr("Title"), info->title);
    addRow(properties, tr("Subject"), info->subject);
    addRow(properties, tr("Author"), info->author);
    addRow(properties, tr("Keywords"), info->keywords);
    addRow(properties, tr("Creator"), info->creator);
    addRow(properties, tr("Producer"), info->producer);
    addRow(properties, tr("Creation date"), longDateTime(locale, info->creationDate));
    addRow(properties, tr("Modified date"), longDateTime(locale, info->modifiedDate));

    QTreeWidgetItem* content = addGroup(tree, tr("Content"));
    const size_t pageCount = document->getCatalog()->getPageCount();
    addRow(content, tr("Page count"), locale.toString(qulonglong(pageCount)));
    if (pageCount > 0)
    {
        const QSizeF sizeMM = firstPageSizeMM(document);
        addRow(content, tr("Paper format"), paperOf(sizeMM).name());
        addRow(content, tr("Paper size"), tr("%1 x %2 mm").arg(locale.toString(sizeMM.width(), 'g', 6), locale.toString(sizeMM.height(), 'g', 6)));
    }
    // The switch has no default on purpose of completeness: each listed state has its text, and a
    // value outside them would leave the row empty.
    QString trapped;
    switch (info->trapped)
    {
        case pdf::PDFDocumentInfo::Trapped::True:
            trapped = tr("Yes");
            break;
        case pdf::PDFDocumentInfo::Trapped::False:
            trapped = tr("No");
            break;
        case pdf::PDFDocumentInfo::Trapped::Unknown:
            trapped = tr("Unknown");
            break;
    }
    addRow(content, tr("Trapped"), trapped);

    if (!info->extra.empty())
    {
        QTreeWidgetItem* custom = addGroup(tree, tr("Custom properties"));
        for (const auto& [key, value] : info->extra)
        {
            // Custom values are variants. Dates get the same long format as the standard ones;
            // other types use the variant's own text conversion, which is empty for a type that
            // has none.
            const QString text = value.typeId() == QMetaType::QDateTime ? longDateTime(locale, value.toDateTime()) : value.toString();
            addRow(custom, QString::fromLatin1(key), text);
        }
    }
    finishTree(tree);
}

void PDFDocumentPropertiesDialog::initializeFileInfoProperties(const PDFFileInfo* fileInfo)
{
    const QLocale locale;
    QTreeWidget* tree = ui->fileInfoTreeWidget;
    QTreeWidgetItem* group = addGroup(tree, tr("File information"));
    addRow(group, tr("Name"), fileInfo->fileName);
    addRow(group, tr("Directory"), fileInfo->path);
    addRow(group, tr("Writable"), yesNo(fileInfo->writable));
    const QLocale sizes = sizeLocale();
    const QString bytes = locale.toString(fileInfo->fileSize);
    // Two locales are at work: the rounded size has no group separators, the exact byte count
    // keeps them. 1536000 bytes give "1.46484 MB (1,536,000 bytes)" in an English locale, because
    // 'g' with 6 means six significant digits, not six decimals.
    const QString size = fileInfo->fileSize <= 1048576
                             ? tr("%1 kB (%2 bytes)").arg(sizes.toString(double(fileInfo->fileSize) / 1024.0, 'g', 6), bytes)
                             : tr("%1 MB (%2 bytes)").arg(sizes.toString(double(fileInfo->fileSize) / 1048576.0, 'g', 6), bytes);
    addRow(group, tr("Size"), size);
    addRow(group, tr("Created date"), longDateTime(locale, fileInfo->creationTime));
    addRow(group, tr("Modified date"), longDateTime(locale, fileInfo->lastModifiedTime));
    addRow(group, tr("Last read date"), longDateTime(locale, fileInfo->lastReadTime));
    finishTree(tree);
}

// Shows encryption, authorization and permissions. A document without a security handler is
// treated like one whose handler has the mode None.
void PDFDocumentPropertiesDialog::initializeSecurity(const pdf::PDFDocument* document)
{
    const QLocale locale;
    QTreeWidget* tree = ui->securityTreeWidget;
    const pdf::PDFSecurityHandler* handler = document->getStorage().getSecurityHandler();
    const pdf::EncryptionMode mode = handler ? handler->getMode() : pdf::EncryptionMode::None;
    const bool isNoneHandler = mode == pdf::EncryptionMode::None;
    using AuthorizationResult = pdf::PDFSecurityHandler::AuthorizationResult;
    // A null handler gives the mode None above, so isNoneHandler is true and the handler is never
    // dereferenced here. The condition further down relies on the same chain.
    const AuthorizationResult authorization = isNoneHandler ? AuthorizationResult::NoAuthorizationRequired : handler->getAuthorizationResult();

    QTreeWidgetItem* security = addGroup(tree, tr("Security"));
    QString modeText;
    switch (mode)
    {
        case pdf::EncryptionMode::None:
            modeText = tr("None");
            break;
        case pdf::EncryptionMode::Standard:
            modeText = tr("Standard");
            break;
        case pdf::EncryptionMode::PublicKey:
            modeText = tr("Public Key");
            break;
    }
    addRow(security, tr("Document encryption"), modeText);

    QString authorizedAs;
    switch (authorization)
    {
        case AuthorizationResult::NoAuthorizationRequired:
            authorizedAs = tr("No authorization required");
            break;
        case AuthorizationResult::UserAuthorized:
            authorizedAs = tr("Authorized as user");
            break;
        case AuthorizationResult::OwnerAuthorized:
            authorizedAs = tr("Authorized as owner");
            break;
        // Any other result, such as a failed authorization, leaves the value empty instead of
        // claiming a role.
        default:
            break;
    }
    addRow(security, tr("Authorized as"), authorizedAs);
    // These rows describe the encryption itself and make sense only when a real handler had to
    // authorize someone.
    if (!isNoneHandler && authorization != AuthorizationResult::NoAuthorizationRequired)
    {
        addRow(security, tr("Metadata encrypted"), yesNo(handler->isMetadataEncrypted()));
        // The handler keeps its encryption dictionary; /V is its version.
        const pdf::PDFObject encryptionDictionary = handler->createEncryptionDictionaryObject();
        const pdf::PDFDictionary* dictionary = encryptionDictionary.getDictionary();
        const pdf::PDFObject& version = dictionary ? dictionary->get("V") : encryptionDictionary;
        // An entry that is missing or not an integer is shown as 0. The object returned by the
        // handler is kept in a local variable, because the dictionary and the entry are used
        // through it.
        addRow(security, tr("Version"), locale.toString(version.isInt() ? version.getInteger() : 0));
    }

    QTreeWidgetItem* permissions = addGroup(tree, tr("Permissions"));
    // Without a handler nothing restricts the document, so each permission reads "Yes". With one,
    // the answer is the handler's and can depend on whether the user or the owner is authorized.
    auto addPermission = [&](const QString& label, pdf::Permission permission) {
        addRow(permissions, label, yesNo(!handler || handler->isAllowed(permission)));
    };
    addPermission(tr("Print (low resolution)"), pdf::Permission::PrintLowResolution);
    addPermission(tr("Print (high resolution)"), pdf::Permission::PrintHighResolution);
    addPermission(tr("Content extraction"), pdf::Permission::CopyContent);
    addPermission(tr("Content extraction (accessibility)"), pdf::Permission::Accessibility);
    addPermission(tr("Page assembling"), pdf::Permission::Assemble);
    addPermission(tr("Modify content"), pdf::Permission::Modify);
    addPermission(tr("Modify interactive items"), pdf::Permission::ModifyInteractiveItems);
    addPermission(tr("Fill form fields"), pdf::Permission::ModifyFormFields);
    finishTree(tree);
}

// Shows what the document asks for in its catalog and viewer preferences, not what the viewer
// currently does.
void PDFDocumentPropertiesDialog::initializeDisplayAndPrintSettings(const pdf::PDFDocument* document)
{
    QTreeWidget* tree = ui->displayAndPrintTreeWidget;
    const pdf::PDFCatalog* catalog = document->getCatalog();
    const pdf::PDFViewerPreferences& preferences = catalog->getViewerPreferences();

    QTreeWidgetItem* viewer = addGroup(tree, tr("Viewer settings"));
    QString pageLayout;
    switch (catalog->getPageLayout())
    {
        case pdf::PageLayout::SinglePage:
            pageLayout = tr("Single page");
            break;
        case pdf::PageLayout::OneColumn:
            pageLayout = tr("Continuous column");
            break;
        // The left and right variants differ in the side on which the first page stands; the text
        // does not tell them apart. The same goes for the two-page layouts.
        case pdf::PageLayout::TwoColumnLeft:
        case pdf::PageLayout::TwoColumnRight:
            pageLayout = tr("Two continuous columns");
            break;
        case pdf::PageLayout::TwoPagesLeft:
        case pdf::PageLayout::TwoPagesRight:
            pageLayout = tr("Two pages");
            break;
        default:
            break;
    }
    addRow(viewer, tr("Page layout"), pageLayout);

    QString pageMode;
    switch (catalog->getPageMode())
    {
        case pdf::PageMode::UseNone:
            pageMode = tr("Default");
            break;
        case pdf::PageMode::UseOutlines:
            pageMode = tr("Show outlines");
            break;
        case pdf::PageMode::UseThumbnails:
            pageMode = tr("Show thumbnails");
            break;
        case pdf::PageMode::Fullscreen:
            pageMode = tr("Fullscreen");
            break;
        case pdf::PageMode::UseOptionalContent:
            pageMode = tr("Show optional content");
            break;
        case pdf::PageMode::UseAttachments:
            pageMode = tr("Show attachments");
            break;
        default:
            break;
    }
    addRow(viewer, tr("View mode"), pageMode);

    QString direction;
    switch (preferences.getDirection())
    {
        case pdf::PDFViewerPreferences::Direction::LeftToRight:
            direction = tr("Left to right");
            break;
        case pdf::PDFViewerPreferences::Direction::RightToLeft:
            direction = tr("Right to left");
            break;
    }
    addRow(viewer, tr("Writing direction"), direction);

    QTreeWidgetItem* printer = addGroup(tree, tr("Default printer settings"));
    QString scaling;
    switch (preferences.getPrintScaling())
    {
        case pdf::PDFViewerPreferences::PrintScaling::None:
            scaling = tr("None");
            break;
        case pdf::PDFViewerPreferences::PrintScaling::AppDefault:
            scaling = tr("Application default");
            break;
    }
    addRow(printer, tr("Scale"), scaling);

    QString duplex;
    switch (preferences.getDuplex())
    {
        case pdf::PDFViewerPreferences::Duplex::None:
            duplex = tr("None");
            break;
        case pdf::PDFViewerPreferences::Duplex::Simplex:
            duplex = tr("Simplex");
            break;
        case pdf::PDFViewerPreferences::Duplex::DuplexFlipShortEdge:
            duplex = tr("Duplex (flip short edge)");
            break;
        case pdf::PDFViewerPreferences::Duplex::DuplexFlipLongEdge:
            duplex = tr("Duplex (flip long edge)");
            break;
    }
    addRow(printer, tr("Duplex mode"), duplex);
    addRow(printer, tr("Pick tray by page size"), yesNo(preferences.getOptions().testFlag(pdf::PDFViewerPreferences::PickTrayByPDFSize)));

    QStringList ranges;
    for (const auto& [first, last] : preferences.getPrintPageRanges())
    {
        // Ranges are printed as stored, single pages included: (1, 3) and (7, 7) become "1-3,7-7".
        // No ranges give an empty value.
        ranges << QString("%1-%2").arg(first).arg(last);
    }
    addRow(printer, tr("Default print page ranges"), ranges.join(','));
    addRow(printer, tr("Number of copies"), QString::number(preferences.getNumberOfCopies()));
    finishTree(tree);
}

// Returns an empty text for a type not listed, so the row of such a font has no value.
QString PDFDocumentPropertiesDialog::getFontTypeText(pdf::FontType fontType)
{
    switch (fontType)
    {
        case pdf::FontType::Type0:
            return tr("Type0 (CID keyed)");
        case pdf::FontType::Type1:
            return tr("Type1 (8 bit keyed)");
        case pdf::FontType::MMType1:
            return tr("MMType1 (8 bit keyed)");
        case pdf::FontType::TrueType:
            return tr("TrueType");
        case pdf::FontType::Type3:
            return tr("Type3 (content streams for font glyphs)");
        default:
            break;
    }
    return QString();
}

// Cuts everything up to the last "+", without checking for a proper subset tag: "ABCDEF+Arial"
// becomes "Arial". A "+" at the very end is kept, since cutting there would leave nothing. A font
// without a name, as Type 3 fonts often are, is shown under its resource name.
QString PDFDocumentPropertiesDialog::getFontDisplayName(const QByteArray& fontName, const QByteArray& resourceName)
{
    QString name = QString::fromUtf8(fontName);
    const qsizetype plus = name.lastIndexOf('+');
    if (plus >= 0 && plus < name.size() - 1)
    {
        name = name.mid(plus + 1);
    }
    return name.isEmpty() ? QString::fromLatin1(resourceName) : name;
}

// Loading the fonts of a long document takes time, so it runs on the thread pool while the dialog
// is already usable. Workers only build items without a parent and collect them in
// m_fontTreeWidgetItems; onFontsFinished() puts them into the widget on the dialog's thread, as
// widgets may not be touched elsewhere.
void PDFDocumentPropertiesDialog::initializeFonts(const pdf::PDFDocument* document)
{
    m_future = QtConcurrent::run(QThreadPool::globalInstance(), [this, document]() {
        // The set and both mutexes live on the stack of this job and are shared by the page steps
        // through pointers. That is valid because the job leaves this scope only after execute()
        // has gone through the pages.
        std::set<pdf::PDFObjectReference> handled;
        QMutex handledMutex;
        QMutex itemsMutex;
        try
        {
            pdf::PDFExecutionPolicy::execute(pdf::PDFExecutionPolicy::Scope::Page, size_t(0), document->getCatalog()->getPageCount(),
                                             [&](size_t pageIndex) { gatherPageFonts(pageIndex, &handled, &handledMutex, &itemsMutex); });
        }
        catch (const std::exception& exception)
        {
            // The steps handle the engine's errors themselves; this is the
            // last guard so that the dialog's wait never rethrows.
            qWarning("Gathering the fonts failed: %s", exception.what());
        }
    });
    // Connected before the future is set, so that even a job that ends at once is reported.
    connect(&m_futureWatcher, &QFutureWatcher<void>::finished, this, &PDFDocumentPropertiesDialog::onFontsFinished);
    m_futureWatcher.setFuture(m_future);
}

// Handles one page, possibly at the same time as others, so shared state is reached only through
// the locks in FontGathering. Fonts come from two places: the page's resources and the appearances
// of its annotations, which carry resources of their own. An error ends the smallest possible
// unit, an annotation or else the page.
void PDFDocumentPropertiesDialog::gatherPageFonts(size_t pageIndex, std::set<pdf::PDFObjectReference>* handled, QMutex* handledMutex, QMutex* itemsMutex)
{
    FontGathering gathering{ handled, handledMutex, itemsMutex };
    try
    {
        const pdf::PDFPage* page = m_document->getCatalog()->getPage(pageIndex);
        if (!page)
        {
            return;
        }
        const pdf::PDFObjectStorage& storage = m_document->getStorage();
        gatherResourceFonts(storage.getDictionaryFromObject(page->getResources()), 0, gathering);

        // What the annotations show: their normal appearance, the one of their state when they have several.
        for (const pdf::PDFObjectReference& annotationReference : page->getAnnotations())
        {
            try
            {
                const pdf::PDFDictionary* annotation = storage.getDictionaryFromObject(storage.getObject(annotationReference));
                const pdf::PDFDictionary* appearances = annotation ? storage.getDictionaryFromObject(annotation->get("AP")) : nullptr;
                if (!appearances)
                {
                    continue;
                }
                const pdf::PDFObject& normalObject = appearances->get("N");
                const pdf::PDFObject& normal = storage.getObject(normalObject);
                // A single appearance is a stream. The unresolved object is passed on, not the
                // stream, because firstTime() recognizes repeated objects by their reference.
                if (normal.isStream())
                {
                    gatherFormFonts(normalObject, 0, gathering);
                    continue;
                }
                const pdf::PDFDictionary* states = storage.getDictionaryFromObject(normal);
                if (!states)
                {
                    continue;
                }
                const pdf::PDFObject& state = storage.getObject(annotation->get("AS"));
                // Several appearances are a dictionary keyed by state. For a check box with "On"
                // and "Off" whose /AS is "Off", only the fonts of "Off" are listed. If /AS is
                // missing or names no entry, the loop below takes all states.
                if (state.isName() && states->hasKey(state.getString()))
                {
                    gatherFormFonts(states->get(state.getString()), 0, gathering);
                    continue;
                }
                for (const auto& [key, value] : *states)
                {
                    gatherFormFonts(value, 0, gathering);
                }
            }
            catch (const pdf::PDFException&)
            {
                // This annotation's appearance cannot be read; the others are still looked at.
            }
        }
    }
    catch (const pdf::PDFException&)
    {
        // The page's resources cannot be read; other pages are not affected.
    }
}

// Tells whether an object is met for the first time in this run and marks it in the same step.
// Insertion and test share one lock, so of two pages reaching the same reference at once exactly
// one gets true. A direct object has no identity to remember and belongs to a single place, hence
// always true.
bool PDFDocumentPropertiesDialog::FontGathering::firstTime(const pdf::PDFObject& object) const
{
    if (!object.isReference())
    {
        return true;
    }
    QMutexLocker lock(handledMutex);
    return handled->insert(object.getReference()).second;
}

void PDFDocumentPropertiesDialog::gatherFormFonts(const pdf::PDFObject& object, int depth, const FontGathering& gathering)
{
    // Forms drawn by forms: deep nesting is a damaged or hostile file.
    constexpr int maximumDepth = 32;
    // The depth is tested first, so a form refused for its depth is not marked as handled and can
    // still be read when a shorter path leads to it. firstTime() also ends cycles: a form that
    // draws itself by reference is refused on the second visit.
    if (depth > maximumDepth || !gathering.firstTime(object))
    {
        return;
    }
    const pdf::PDFObjectStorage& storage = m_document->getStorage();
    const pdf::PDFObject& resolved = storage.getObject(object);
    // Also filters what gatherResourceFonts() passes on without looking, such as shading patterns,
    // which are plain dictionaries without content.
    if (!resolved.isStream())
    {
        return;
    }
    const pdf::PDFDictionary* dictionary = resolved.getStream()->getDictionary();
    // Back to gatherResourceFonts() one level deeper. The two methods call each other until the
    // resources end, the objects repeat or the depth limit is reached.
    gatherResourceFonts(storage.getDictionaryFromObject(dictionary->get("Resources")), depth + 1, gathering);
}

// Walks one resource dictionary: first its fonts, then the forms and patterns that bring further
// resources. Null resources are allowed and mean that there is nothing to list, so callers pass on
// the lookup's result unchecked.
void PDFDocumentPropertiesDialog::gatherResourceFonts(const pdf::PDFDictionary* resources, int depth, const FontGathering& gathering)
{
    if (!resources)
    {
        return;
    }
    const pdf::PDFObjectStorage& storage = m_document->getStorage();
    if (const pdf::PDFDictionary* fonts = storage.getDictionaryFromObject(resources->get("Font")))
    {
        for (const auto& [key, value] : *fonts)
        {
            // A font shared by many pages is listed once, under the resource name of the page that
            // came first. Which page that is depends on the threads' timing.
            if (!gathering.firstTime(value))
            {
                continue;
            }
            gatherFont(key.getString(), value, gathering);
            // The glyphs of a Type 3 font are content streams with fonts of their own.
            try
            {
                const pdf::PDFDictionary* font = storage.getDictionaryFromObject(value);
                const pdf::PDFObject& subtype = font ? storage.getObject(font->get("Subtype")) : pdf::PDFObject();
                // The recursion is reached only for a font seen for the first time, so a Type 3
                // font whose resources refer back to itself does not loop.
                if (subtype.isName() && subtype.getString() == "Type3")
                {
                    gatherResourceFonts(storage.getDictionaryFromObject(font->get("Resources")), depth + 1, gathering);
                }
            }
            catch (const pdf::PDFException&)
            {
                // The font's glyphs cannot be read; the other fonts are still listed.
            }
        }
    }
    // Forms, and the cells of tiling patterns, are drawn with their own resources.
    for (const char* kind : { "XObject", "Pattern" })
    {
        if (const pdf::PDFDictionary* objects = storage.getDictionaryFromObject(resources->get(kind)))
        {
            for (const auto& [key, value] : *objects)
            {
                try
                {
                    const pdf::PDFDictionary* dictionary = storage.getDictionaryFromObject(value);
                    const pdf::PDFObject& subtype = dictionary ? storage.getObject(dictionary->get("Subtype")) : pdf::PDFObject();
                    // The first letter tells the two kinds apart. Patterns go on without a check
                    // of their subtype, since that entry is not what distinguishes them; of the
                    // XObjects only forms have resources, and images are skipped.
                    if (kind[0] == 'P' || (subtype.isName() && subtype.getString() == "Form"))
                    {
                        gatherFormFonts(value, depth, gathering);
                    }
                }
                catch (const pdf::PDFException&)
                {
                    // This form cannot be read; the others are still looked at.
                }
            }
        }
    }
}

// Builds the tree item of one font, with its general rows and the details that the font and its
// realized form report. It runs on a worker thread, so the item is created without a tree.
void PDFDocumentPropertiesDialog::gatherFont(const QByteArray& resourceName, const pdf::PDFObject& value, const FontGathering& gathering)
{
    // Declared outside the try block so that the handler can delete a half-filled item. Until the
    // item is created it is null, and deleting null does nothing.
    QTreeWidgetItem* item = nullptr;
    try
    {
        const pdf::PDFFontPointer font = pdf::PDFFont::createFont(value, resourceName, m_document);
        if (!font)
        {
            return;
        }
        pdf::PDFRenderErrorReporterDummy reporter;
        const pdf::PDFRealizedFontPointer realizedFont = pdf::PDFRealizedFont::createRealizedFont(font, 8.0, &reporter);
        // Both steps may yield nothing without throwing. The item is created only after them, so a
        // font that cannot be realized leaves no empty entry in the list.
        if (!realizedFont)
        {
            return;
        }

        const pdf::FontDescriptor* descriptor = font->getFontDescriptor();
        // Named as other tools name it: by /BaseFont, which the standard
        // fonts have without a descriptor, else by the descriptor.
        const QByteArray& fontName = font->getBaseFont().isEmpty() ? descriptor->fontName : font->getBaseFont();
        item = new QTreeWidgetItem(QStringList{ getFontDisplayName(fontName, resourceName) });
        addRow(item, tr("Type"), getFontTypeText(font->getFontType()));
        if (!descriptor->fontFamily.isEmpty())
        {
            addRow(item, tr("Font family"), QString::fromUtf8(descriptor->fontFamily));
        }
        // A subset is an embedded program whose name carries the subset tag; a fully embedded font is none.
        const bool subset = descriptor->getEmbeddedFontData() != nullptr && (isSubsetName(fontName) || isSubsetName(descriptor->fontName));
        addRow(item, tr("Embedded subset"), yesNo(subset));
        PDFTreeFactory fontFactory(item);
        font->dumpFontToTreeItem(&fontFactory);
        // A fresh factory starts at the font's item again, whatever nesting the first one was left
        // in.
        PDFTreeFactory realizedFontFactory(item);
        realizedFont->dumpFontToTreeItem(&realizedFontFactory);
        new QTreeWidgetItem(item);

        // The lock covers only the hand-over to the shared list. The slow part above runs without
        // it, so the fonts of different pages are loaded in parallel.
        QMutexLocker lock(gathering.itemsMutex);
        m_fontTreeWidgetItems.push_back(item);
    }
    catch (const pdf::PDFException&)
    {
        // This font cannot be read; the others are still listed.
        delete item;
    }
}

// Runs on the dialog's thread after the job has ended, so the list needs no lock any more.
void PDFDocumentPropertiesDialog::onFontsFinished()
{
    // Empty when the document has no readable fonts, but also when the dialog was closed first:
    // waitForFontsAndDiscard() has then deleted the items, and this late signal must not use them.
    if (m_fontTreeWidgetItems.empty())
    {
        return;
    }
    // The threads deliver the items in a varying order, so they are sorted by the displayed name.
    // The comparison goes by character code, which puts "Zapf" before "arial". Items with equal
    // names keep the order in which they arrived.
    std::stable_sort(m_fontTreeWidgetItems.begin(), m_fontTreeWidgetItems.end(), [](QTreeWidgetItem* left, QTreeWidgetItem* right) {
        return left->data(0, Qt::DisplayRole).toString() < right->data(0, Qt::DisplayRole).toString();
    });
    QList<QTreeWidgetItem*> items(m_fontTreeWidgetItems.cbegin(), m_fontTreeWidgetItems.cend());
    // From here the tree owns the items. Leaving them in the list would make
    // waitForFontsAndDiscard() delete them under the tree when the dialog closes.
    m_fontTreeWidgetItems.clear();
    ui->fontsTreeWidget->addTopLevelItems(items);
    // Afterwards the fonts are open and show their rows, while nested groups below them stay
    // closed.
    ui->fontsTreeWidget->collapseAll();
    ui->fontsTreeWidget->expandToDepth(0);
    ui->fontsTreeWidget->resizeColumnToContents(0);
}

// Loads the metadata stream into the editor and remembers the result as the state against which
// isXMPMetadataModified() compares.
void PDFDocumentPropertiesDialog::initializeXMPMetadata(const pdf::PDFDocument* document)
{
    const pdf::PDFObject& metadata = document->getStorage().getObject(document->getCatalog()->getMetadata());
    // Decided by the presence of a stream, not by its content: metadata that cannot be decoded
    // leave the editor empty but still count as existing.
    m_hasXMPMetadata = metadata.isStream();
    QString text;
    if (m_hasXMPMetadata)
    {
        try
        {
            text = QString::fromUtf8(document->getDecodedStream(metadata.getStream()));
        }
        catch (const pdf::PDFException&)
        {
            text.clear();
        }
    }
    {
        // Slots connected to the editor's signals should not take this first filling for an edit
        // by the user. The inner block ends the blocking right after it.
        const QSignalBlocker blocker(ui->xmpMetadataPlainTextEdit);
        ui->xmpMetadataPlainTextEdit->setPlainText(text);
    }
    // The editor keeps line breaks its own way (a packet with CR LF comes back
    // with LF); its text is what an untouched editor gives back.
    m_xmpMetadata = ui->xmpMetadataPlainTextEdit->document()->toPlainText();
    // A default packet is offered only where there is none, so existing metadata are not replaced
    // by accident.
    ui->xmpMetadataDefaultPushButton->setEnabled(!m_hasXMPMetadata);
}

// Writes a new XMP packet from the document information into the editor. The document itself is
// not changed here; the text becomes available through getXMPMetadata().
void PDFDocumentPropertiesDialog::createDefaultXMPMetadata()
{
    // Checks again although the button is disabled in this case, so the rule also holds for a call
    // from elsewhere.
    if (m_hasXMPMetadata)
    {
        QMessageBox::information(this, tr("XMP Metadata"), tr("XMP metadata already exist in this document."));
        return;
    }

    const pdf::PDFDocumentInfo* info = m_document->getInfo();
    QString xml;
    QXmlStreamWriter writer(&xml);
    writer.setAutoFormatting(true);
    writer.writeStartDocument();
    // Prefixes are written as part of the names and the namespaces as ordinary attributes, so the
    // writer does not match them up. An element added below with a new prefix needs its xmlns
    // attribute here too, or the XML is not well-formed with regard to namespaces.
    writer.writeStartElement("x:xmpmeta");
    writer.writeAttribute("xmlns:x", "adobe:ns:meta/");
    writer.writeStartElement("rdf:RDF");
    writer.writeAttribute("xmlns:rdf", "http://www.w3.org/1999/02/22-rdf-syntax-ns#");
    writer.writeStartElement("rdf:Description");
    writer.writeAttribute("rdf:about", QString());
    writer.writeAttribute("xmlns:dc", "http://purl.org/dc/elements/1.1/");
    writer.writeAttribute("xmlns:pdf", "http://ns.adobe.com/pdf/1.3/");
    writer.writeAttribute("xmlns:xmp", "http://ns.adobe.com/xap/1.0/");

    // XMP stores titles and descriptions as a list of alternatives by language. The document
    // information has one text without a language, which becomes the "x-default" entry. An empty
    // value writes no element at all.
    auto writeAlternative = [&writer](const QString& element, const QString& value) {
        if (value.isEmpty())
        {
            return;
        }
        writer.writeStartElement(element);
        writer.writeStartElement("rdf:Alt");
        writer.writeStartElement("rdf:li");
        writer.writeAttribute("xml:lang", "x-default");
        writer.writeCharacters(value);
        writer.writeEndElement();
        writer.writeEndElement();
        writer.writeEndElement();
    };
    auto writeText = [&writer](const QString& element, const QString& value) {
        if (!value.isEmpty())
        {
            writer.writeTextElement(element, value);
        }
    };
    // An invalid date is skipped here, before formatting, so no empty date element appears.
    auto writeDate = [&writeText](const QString& element, const QDateTime& value) {
        if (value.isValid())
        {
            writeText(element, value.toString(Qt::ISODate));
        }
    };

    writeAlternative("dc:title", info->title);
    // The subject of the document information corresponds to dc:description in XMP.
    writeAlternative("dc:description", info->subject);
    // XMP keeps authors as an ordered list. The author text is not split, so "Ann, Bob" becomes
    // one entry.
    if (!info->author.isEmpty())
    {
        writer.writeStartElement("dc:creator");
        writer.writeStartElement("rdf:Seq");
        writer.writeTextElement("rdf:li", info->author);
        writer.writeEndElement();
        writer.writeEndElement();
    }
    writeText("pdf:Keywords", info->keywords);
    writeText("pdf:Producer", info->producer);
    writeText("xmp:CreatorTool", info->creator);
    writeDate("xmp:CreateDate", info->creationDate);
    writeDate("xmp:ModifyDate", info->modifiedDate);
    // Also closes the three elements still open: rdf:Description, rdf:RDF and x:xmpmeta.
    writer.writeEndDocument();

    // Signals are not blocked and m_xmpMetadata stays as it was, so the generated text counts as a
    // modification.
    ui->xmpMetadataPlainTextEdit->setPlainText(xml);
}

}   // namespace pdfviewer
