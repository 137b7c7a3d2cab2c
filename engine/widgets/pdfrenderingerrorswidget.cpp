// SPDX-License-Identifier: AGPL-3.0-or-later
// The dialog listing what went wrong while the pages of the view were drawn.
#include "pdfrenderingerrorswidget.h"

#include "pdfdrawwidget.h"
#include "pdfwidgetutils.h"

#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QStyle>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QVBoxLayout>

namespace pdf
{

namespace
{

// Shows the rendering errors recorded by a PDF widget as a tree, one branch per page with one row
// per error, and sums them up in a line above it. The constructor builds the label and the tree
// and then calls fill once, so the list is a snapshot that does not follow later drawing. typeText
// supplies the words for the second column.
QString typeText(RenderErrorType type)
{
    switch (type)
    {
        case RenderErrorType::Error:
            return PDFRenderingErrorsWidget::tr("Error");
        case RenderErrorType::Warning:
            return PDFRenderingErrorsWidget::tr("Warning");
        case RenderErrorType::NotImplemented:
            return PDFRenderingErrorsWidget::tr("Not implemented");
        case RenderErrorType::NotSupported:
            return PDFRenderingErrorsWidget::tr("Not supported");
        case RenderErrorType::Information:
            return PDFRenderingErrorsWidget::tr("Information");
    }
    // Reached only by a value outside the cases above; the type column then stays blank.
    return QString();
}

}   // namespace

PDFRenderingErrorsWidget::PDFRenderingErrorsWidget(QWidget* parent, PDFWidget* pdfWidget) : QDialog(parent)
{
    setWindowTitle(tr("Rendering Errors"));

    QVBoxLayout* layout = new QVBoxLayout(this);
    m_summaryLabel = new QLabel(this);
    m_summaryLabel->setWordWrap(true);
    layout->addWidget(m_summaryLabel);

    m_tree = new QTreeWidget(this);
    m_tree->setObjectName(QStringLiteral("renderingErrorsTree"));
    m_tree->setColumnCount(3);
    m_tree->setHeaderLabels({ tr("Page"), tr("Type"), tr("Message") });
    m_tree->setRootIsDecorated(true);
    m_tree->setUniformRowHeights(true);
    m_tree->header()->setStretchLastSection(true);
    layout->addWidget(m_tree);

    QDialogButtonBox* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &PDFRenderingErrorsWidget::reject);
    layout->addWidget(buttons);

    fill(pdfWidget);
    resize(PDFWidgetUtils::scaleDPI(this, QSize(640, 400)));
}

void PDFRenderingErrorsWidget::fill(const PDFWidget* pdfWidget)
{
    int total = 0;
    int pages = 0;
    if (pdfWidget)
    {
        const QIcon errorIcon = style()->standardIcon(QStyle::SP_MessageBoxCritical);
        const QIcon warningIcon = style()->standardIcon(QStyle::SP_MessageBoxWarning);
        const QIcon informationIcon = style()->standardIcon(QStyle::SP_MessageBoxInformation);
        for (const auto& [pageIndex, errors] : pdfWidget->getPageRenderingErrors())
        {
            // A page with an empty list gets no branch and does not count in the summary.
            if (errors.isEmpty())
            {
                continue;
            }
            ++pages;
            total += errors.size();
            // Passing the tree as parent also inserts the item and gives the tree ownership. The
            // index counts from 0, the label from 1: index 4 reads Page 5.
            QTreeWidgetItem* pageItem = new QTreeWidgetItem(m_tree, { tr("Page %1").arg(pageIndex + 1), QString(), errors.size() == 1 ? tr("1 error") : tr("%1 errors").arg(errors.size()) });
            // Keeps the index itself with the row, so that a user of getTree need not parse the
            // translated label.
            pageItem->setData(0, Qt::UserRole, QVariant::fromValue<qlonglong>(pageIndex));
            for (const PDFRenderError& error : errors)
            {
                QTreeWidgetItem* item = new QTreeWidgetItem(pageItem, { QString(), typeText(error.type), error.message });
                // A message wider than its column is cut off in the row; the tooltip has all of
                // it.
                item->setToolTip(2, error.message);
                switch (error.type)
                {
                    case RenderErrorType::Error:
                        item->setIcon(1, errorIcon);
                        break;
                    case RenderErrorType::Information:
                        item->setIcon(1, informationIcon);
                        break;
                    // Warnings, unimplemented and unsupported features share the warning icon.
                    default:
                        item->setIcon(1, warningIcon);
                        break;
                }
            }
        }
    }
    // Expanded before measuring, so that the type texts in the child rows count towards the column
    // width.
    m_tree->expandAll();
    m_tree->resizeColumnToContents(0);
    m_tree->resizeColumnToContents(1);
    // A null widget leaves total at 0 and gives the same text as a widget without errors.
    // Information entries count towards the total as well.
    m_summaryLabel->setText(total == 0 ? tr("No errors occurred while the pages shown so far were drawn.")
                                       : tr("Pages with errors: %1, errors in all: %2.").arg(pages).arg(total));
}

}   // namespace pdf
