// SPDX-License-Identifier: AGPL-3.0-or-later
// The About box: name and version, rights, the engine's licence and its libraries.
#pragma once

#include "pdfdependentlibraryinfo.h"

#include <QtWidgets/QDialog>

#include <vector>

class QTableWidget;
class Ui_PDFAboutDialog;

namespace pdfviewer
{

class PDFAboutDialog : public QDialog
{
    Q_OBJECT

public:
    explicit PDFAboutDialog(QWidget* parent);
    ~PDFAboutDialog() override;

    // One row per library, in the order given, under the four column headers.
    static void fillLibraryTable(QTableWidget* table, const std::vector<pdf::PDFDependentLibraryInfo>& libraries);

private:
    Ui_PDFAboutDialog* ui;
};

}   // namespace pdfviewer
