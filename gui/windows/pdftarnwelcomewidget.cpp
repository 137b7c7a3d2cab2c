// SPDX-License-Identifier: AGPL-3.0-or-later
// The welcome page: the mark, the open button and the recent documents.
#include "pdftarnwelcomewidget.h"

#include "pdfwidgetutils.h"
#include "pdfsettings.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QFileInfo>
#include <QtCore/QSettings>
#include <QtGui/QAction>
#include <QtGui/QPixmap>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

namespace pdfviewer
{

namespace
{

// Fills its parent with a start page whose fixed parts are built once, in the constructor, and
// whose list of recent files is rebuilt by every refresh. The list comes from the data of the
// actions passed in, so those actions stay the only record of the paths. Whether the list shows is
// kept in the settings store under this key and read back at each refresh, not held in a member.
// An event filter on the parent keeps the page at the parent's size.
const char* const ShowRecentDocumentsKey = "PDFTarn/showRecentDocuments";

// A null action and an action without a path both give an empty string, so the one isEmpty check
// in refresh skips either.
QString recentFilePath(const QAction* action)
{
    return action ? action->data().toString() : QString();
}

}   // namespace

// The action pointers are kept and used on later clicks and refreshes, so the actions must live as
// long as the page.
PDFTarnWelcomeWidget::PDFTarnWelcomeWidget(QAction* openAction, std::vector<QAction*> recentFileActions, QAction* clearRecentFilesAction, QWidget* parent) :
    QWidget(parent),
    m_recentFileActions(std::move(recentFileActions)),
    m_recentFilesWidget(new QWidget(this)),
    m_recentFilesLayout(new QVBoxLayout(m_recentFilesWidget)),
    m_clearRecentFilesAction(clearRecentFilesAction),
    m_showRecentCheckBox(new QCheckBox(tr("Show recent documents"), this)),
    m_clearButton(new QPushButton(tr("Clear the list"), this))
{
    setObjectName(QStringLiteral("welcomeWidget"));
    // A QWidget subclass does not paint its style sheet background unless this attribute is set.
    setAttribute(Qt::WA_StyledBackground, true);

    QVBoxLayout* layout = new QVBoxLayout(this);
    layout->setSpacing(pdf::PDFWidgetUtils::scaleDPI_y(this, 10));

    // Drawn at the screen's own resolution, so the mark stays sharp.
    QLabel* logo = new QLabel(this);
    const qreal devicePixelRatio = devicePixelRatioF();
    // Counts in device pixels: a scaled size of 112 at a ratio of 1.5 gives 168. Setting the ratio
    // on the pixmap below brings it back to 112 in layout units; without that the mark would
    // appear too large.
    const int side = int(std::lround(pdf::PDFWidgetUtils::scaleDPI_x(this, 112) * devicePixelRatio));
    QPixmap mark = QPixmap(QStringLiteral(":/pdftarn/mark.png")).scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    mark.setDevicePixelRatio(devicePixelRatio);
    logo->setPixmap(mark);
    logo->setAlignment(Qt::AlignCenter);

    QLabel* title = new QLabel(tr("PDF Tarn"), this);
    title->setObjectName(QStringLiteral("welcomeTitle"));
    title->setAlignment(Qt::AlignCenter);

    QLabel* subtitle = new QLabel(tr("Open a document to start, or drop a PDF file here."), this);
    subtitle->setObjectName(QStringLiteral("welcomeSubtitle"));
    subtitle->setAlignment(Qt::AlignCenter);

    QPushButton* openButton = new QPushButton(tr("Open a PDF..."), this);
    openButton->setObjectName(QStringLiteral("welcomeOpenButton"));
    openButton->setCursor(Qt::PointingHandCursor);
    openButton->setFocusPolicy(Qt::NoFocus);
    connect(openButton, &QPushButton::clicked, this, [openAction]() {
        if (openAction)
        {
            openAction->trigger();
        }
    });

    m_recentFilesWidget->setObjectName(QStringLiteral("welcomeRecentFiles"));
    m_recentFilesWidget->setFixedWidth(pdf::PDFWidgetUtils::scaleDPI_x(this, 520));
    m_recentFilesLayout->setContentsMargins(0, pdf::PDFWidgetUtils::scaleDPI_y(this, 18), 0, 0);
    m_recentFilesLayout->setSpacing(2);

    // Spare height is shared 2 to 3 with the stretch at the end, so the block sits a little above
    // the middle: of 500 spare pixels, 200 go above and 300 below.
    layout->addStretch(2);
    layout->addWidget(logo);
    layout->addWidget(title);
    layout->addWidget(subtitle);
    layout->addSpacing(pdf::PDFWidgetUtils::scaleDPI_y(this, 8));
    layout->addWidget(openButton, 0, Qt::AlignHCenter);
    layout->addWidget(m_recentFilesWidget, 0, Qt::AlignHCenter);
    layout->addSpacing(pdf::PDFWidgetUtils::scaleDPI_y(this, 6));

    QHBoxLayout* bottomRow = new QHBoxLayout();
    bottomRow->addStretch(1);
    m_showRecentCheckBox->setObjectName(QStringLiteral("welcomeShowRecentCheckBox"));
    // Set before the signal is connected, so showing the stored choice does not write it back or
    // start a refresh.
    m_showRecentCheckBox->setChecked(isShowingRecentDocuments());
    bottomRow->addWidget(m_showRecentCheckBox);
    bottomRow->addSpacing(pdf::PDFWidgetUtils::scaleDPI_x(this, 16));
    m_clearButton->setObjectName(QStringLiteral("welcomeClearRecentButton"));
    m_clearButton->setCursor(Qt::PointingHandCursor);
    m_clearButton->setFocusPolicy(Qt::NoFocus);
    bottomRow->addWidget(m_clearButton);
    bottomRow->addStretch(1);
    layout->addLayout(bottomRow);
    layout->addStretch(3);

    connect(m_showRecentCheckBox, &QCheckBox::toggled, this, [this](bool checked) {
        // Must be stored before the refresh, which reads the choice from the store and not from
        // the check box.
        setShowingRecentDocuments(checked);
        refresh();
    });
    connect(m_clearButton, &QPushButton::clicked, this, [this]() {
        if (m_clearRecentFilesAction)
        {
            m_clearRecentFilesAction->trigger();
        }
        refresh();
    });

    if (parent)
    {
        // No layout of the parent is used here, so the page has to follow the parent's resizes
        // itself. The geometry is also set at once, because the parent may not be resized again
        // soon.
        parent->installEventFilter(this);
        setGeometry(0, 0, parent->width(), parent->height());
    }

    refresh();
}

// Can be called repeatedly. It is not told when an action's path changes, so it has to be called
// after such a change.
void PDFTarnWelcomeWidget::refresh()
{
    // The entries go later, not now: refresh can run while one of them is
    // still handling its click (a document that failed to open).
    while (QLayoutItem* item = m_recentFilesLayout->takeAt(0))
    {
        if (QWidget* widget = item->widget())
        {
            // deleteLater leaves the widget alive until control returns to the event loop; hidden,
            // it does not show among the new entries meanwhile.
            widget->hide();
            widget->deleteLater();
        }
        // takeAt hands the layout item to the caller. Deleting it does not delete the widget it
        // held.
        delete item;
    }

    const bool showRecent = isShowingRecentDocuments();
    int entryCount = 0;
    bool hasRecentFile = false;
    for (QAction* action : m_recentFileActions)
    {
        const QString path = recentFilePath(action);
        if (path.isEmpty())
        {
            continue;
        }

        // Noted even when the list is switched off, since the clear button below depends on it.
        hasRecentFile = true;
        if (!showRecent)
        {
            // Hides the action itself, so the file also disappears from any menu that shows this
            // action.
            action->setVisible(false);
            continue;
        }

        action->setVisible(true);
        // The header comes with the first entry, so an empty list has none.
        if (entryCount == 0)
        {
            QLabel* header = new QLabel(tr("Recent documents"), m_recentFilesWidget);
            header->setObjectName(QStringLiteral("welcomeRecentHeader"));
            m_recentFilesLayout->addWidget(header);
        }

        const QFileInfo fileInfo(path);
        // The two-argument form of arg fills both places in one pass, so a file name that itself
        // contains "%2" is left as it is.
        QPushButton* button = new QPushButton(tr("%1\n%2").arg(fileInfo.fileName(), fileInfo.absolutePath()), m_recentFilesWidget);
        button->setObjectName(QStringLiteral("welcomeRecentButton"));
        button->setToolTip(path);
        button->setCursor(Qt::PointingHandCursor);
        button->setFocusPolicy(Qt::NoFocus);
        connect(button, &QPushButton::clicked, action, &QAction::trigger);
        m_recentFilesLayout->addWidget(button);
        ++entryCount;
    }

    m_recentFilesWidget->setVisible(showRecent && entryCount > 0);
    // With the list switched off the button still shows if any path is remembered, so hidden
    // entries can be cleared too.
    m_clearButton->setVisible(showRecent ? entryCount > 0 : hasRecentFile);
    m_showRecentCheckBox->setVisible(true);
}

bool PDFTarnWelcomeWidget::isShowingRecentDocuments()
{
    // Until a choice has been stored, the list is shown.
    return pdf::PDFSettings::openStore().value(QLatin1String(ShowRecentDocumentsKey), true).toBool();
}

void PDFTarnWelcomeWidget::setShowingRecentDocuments(bool showRecentDocuments)
{
    QSettings settings = pdf::PDFSettings::openStore();
    settings.setValue(QLatin1String(ShowRecentDocumentsKey), showRecentDocuments);
}

bool PDFTarnWelcomeWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parent() && event->type() == QEvent::Resize)
    {
        // A resize event arrives after the parent has its new size, so rect() is already up to
        // date. The event is not consumed, and the parent still handles it.
        setGeometry(static_cast<QWidget*>(watched)->rect());
    }
    return QWidget::eventFilter(watched, event);
}

}   // namespace pdfviewer
