// SPDX-License-Identifier: AGPL-3.0-or-later
// The dialog that chooses which kinds of page marks are removed, with the number of pages carrying each.
#pragma once

#include <QtWidgets/QDialog>

class QCheckBox;

namespace pdf
{
class PDFDocument;
}

namespace pdfplugin
{

class RemoveMarksDialog : public QDialog
{
    Q_OBJECT

public:
    RemoveMarksDialog(const pdf::PDFDocument* document, QWidget* parent);

    // The ticked kinds: 1 watermarks, 2 headers and footers, 4 Bates numbers, 8 backgrounds.
    int getKinds() const;

private:
    QCheckBox* m_watermarksCheck = nullptr;
    QCheckBox* m_headerFooterCheck = nullptr;
    QCheckBox* m_batesCheck = nullptr;
    QCheckBox* m_backgroundsCheck = nullptr;
};

}   // namespace pdfplugin
