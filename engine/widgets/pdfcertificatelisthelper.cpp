// SPDX-License-Identifier: AGPL-3.0-or-later
// Certificate combo boxes.
#include "pdfcertificatelisthelper.h"

#include <QtWidgets/QComboBox>

namespace pdf
{

// Sets up a certificate combo box in two steps: first a fixed look whose width does not depend on
// the names, then the items, added for every entry without skipping, so an item's index stays that
// of its entry.
void PDFCertificateListHelper::initComboBox(QComboBox* comboBox)
{
    comboBox->setEditable(false);
    comboBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    comboBox->setMinimumContentsLength(24);
}

void PDFCertificateListHelper::fillComboBox(QComboBox* comboBox, const std::vector<PDFCertificateEntry>& entries)
{
    comboBox->clear();
    for (const PDFCertificateEntry& entry : entries)
    {
        QString name = entry.info.getNameEntry(PDFCertificateInfo::CommonName);
        // A certificate without a common name falls back to the info's general name.
        if (name.isEmpty())
            name = entry.info.getName();
        comboBox->addItem(name);
        comboBox->setItemData(comboBox->count() - 1, entry.pkcs12FileName, Qt::ToolTipRole);
    }
    // Nothing is chosen until the user (or the dialog) chooses.
    comboBox->setCurrentIndex(-1);
}

}   // namespace pdf
