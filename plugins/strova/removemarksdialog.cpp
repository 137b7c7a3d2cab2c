// SPDX-License-Identifier: AGPL-3.0-or-later
// The remove marks dialog: one box per kind of mark, usable only where the document has such marks.
#include "removemarksdialog.h"

#include "pagemarks.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace pdfplugin
{

// Offers one check box for each kind of mark and returns the ticked ones as a bit mask. The
// constructor counts the marked pages per kind, and that count sets the label, the initial tick
// and whether the box can be used. Nothing is removed here: the caller runs the dialog, reads
// getKinds() after acceptance and does the removal.
RemoveMarksDialog::RemoveMarksDialog(const pdf::PDFDocument* document, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(tr("Remove Watermarks, Headers & Footers"));
    setMinimumWidth(420);
    QVBoxLayout* layout = new QVBoxLayout(this);

    QLabel* explanation = new QLabel(tr("Removes the watermarks, headers and footers and Bates numbers added by PDF Tarn or by Adobe Acrobat, and the "
                                        "backgrounds added by PDF Tarn. The rest of the pages is not changed."),
                                     this);
    explanation->setWordWrap(true);
    explanation->setEnabled(false);
    layout->addWidget(explanation);

    auto createCheck = [&](const QString& label, int kind, const char* objectName) {
        const int pages = PageMarks::countMarkedPages(document, kind);
        // Zero takes the plural form, as in "(on 0 pages)". The label is filled in first, then the
        // number.
        const QString text = pages == 1 ? tr("%1 (on 1 page)").arg(label) : tr("%1 (on %2 pages)").arg(label).arg(pages);
        QCheckBox* check = new QCheckBox(text, this);
        check->setObjectName(QString::fromLatin1(objectName));
        // A kind without marks is unticked and disabled, so its bit cannot get into getKinds().
        check->setChecked(pages > 0);
        check->setEnabled(pages > 0);
        layout->addWidget(check);
        return check;
    };
    // These kind numbers must stay equal to the bits in getKinds().
    m_watermarksCheck = createCheck(tr("Watermarks"), 1, "removeWatermarksCheck");
    m_headerFooterCheck = createCheck(tr("Headers and footers"), 2, "removeHeaderFooterCheck");
    m_batesCheck = createCheck(tr("Bates numbers"), 4, "removeBatesCheck");
    m_backgroundsCheck = createCheck(tr("Backgrounds"), 8, "removeBackgroundsCheck");

    QDialogButtonBox* buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttonBox->button(QDialogButtonBox::Ok)->setText(tr("Remove"));
    connect(buttonBox, &QDialogButtonBox::accepted, this, &RemoveMarksDialog::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &RemoveMarksDialog::reject);
    layout->addWidget(buttonBox);
}

// Watermarks and Bates numbers ticked give 1 | 4 = 5. The result is 0 when the user has cleared
// every box, which the caller has to handle.
int RemoveMarksDialog::getKinds() const
{
    int kinds = 0;
    kinds |= m_watermarksCheck->isChecked() ? 1 : 0;
    kinds |= m_headerFooterCheck->isChecked() ? 2 : 0;
    kinds |= m_batesCheck->isChecked() ? 4 : 0;
    kinds |= m_backgroundsCheck->isChecked() ? 8 : 0;
    return kinds;
}

}   // namespace pdfplugin
