// SPDX-License-Identifier: AGPL-3.0-or-later
// The About box: name and version, rights, the engine's licence and its libraries.
#include "pdfaboutdialog.h"

#include "ui_pdfaboutdialog.h"

#include "pdfdependentlibraryinfo.h"
#include "pdfwidgetutils.h"

#include <QtCore/QFile>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QHeaderView>

namespace pdfviewer
{

namespace
{

// The licence file as HTML: one paragraph per line of the file.
QString licenseHtml()
{
    // The licence is read from the program's Qt resources, so it has to be compiled in under
    // exactly this path. If it cannot be opened the result is empty and the licence pane shows
    // nothing.
    QFile file(":/pdftarn/LICENSE");
    if (!file.open(QIODevice::ReadOnly))
    {
        return QString();
    }
    QString html;
    for (const QString& line : QString::fromUtf8(file.readAll()).split('\n'))
    {
        // Trimming also removes the CR of CR LF line ends, so a line holding nothing else counts
        // as blank and gives no paragraph. Escaping keeps a "<" in the licence as text.
        if (!line.trimmed().isEmpty())
        {
            html += "<p>" + line.trimmed().toHtmlEscaped() + "</p>";
        }
    }
    return html;
}

}   // namespace

PDFAboutDialog::PDFAboutDialog(QWidget* parent) : QDialog(parent), ui(new Ui_PDFAboutDialog)
{
    ui->setupUi(this);

    // The label's markup in the form is a template: the product name in it is the placeholder that
    // becomes display name and version.
    QString text = ui->copyrightLabel->text();
    text.replace("VantorViewer", QString("%1 %2").arg(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationVersion()));
    // The comparison is case sensitive. The credit goes after the closing "</span></p>", so that
    // sequence must stay in the form's markup or no credit appears.
    if (!QGuiApplication::applicationDisplayName().startsWith("VANTOR"))
    {
        const QString credit = tr("Its PDF engine, the PDF Tarn engine layer built on MuPDF, is free software under the GNU Affero General Public "
                                  "License, version 3 or later.");
        text.replace("</span></p>", QString("</span></p><p>%1</p>").arg(credit));
    }
    ui->copyrightLabel->setText(text);
    ui->textEdit->setHtml(licenseHtml());

    fillLibraryTable(ui->tableWidget, pdf::PDFDependentLibraryInfo::getLibraryInfo());

    pdf::PDFWidgetUtils::scaleWidget(this, QSize(750, 600));
    pdf::PDFWidgetUtils::style(this);
}

void PDFAboutDialog::fillLibraryTable(QTableWidget* table, const std::vector<pdf::PDFDependentLibraryInfo>& libraries)
{
    // Both counts come first, because labels and items are placed only in columns and rows that
    // exist.
    table->setColumnCount(4);
    table->setRowCount(int(libraries.size()));
    table->setHorizontalHeaderLabels({ tr("Library"), tr("Version"), tr("License"), tr("URL") });
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    for (int row = 0; row < int(libraries.size()); ++row)
    {
        const pdf::PDFDependentLibraryInfo& library = libraries[row];
        // The table takes ownership of its items.
        table->setItem(row, 0, new QTableWidgetItem(library.library));
        table->setItem(row, 1, new QTableWidgetItem(library.version));
        table->setItem(row, 2, new QTableWidgetItem(library.license));
        table->setItem(row, 3, new QTableWidgetItem(library.url));
    }
}

PDFAboutDialog::~PDFAboutDialog()
{
    // Frees only the form structure; the widgets are children of the dialog and go with it.
    delete ui;
}

}   // namespace pdfviewer
