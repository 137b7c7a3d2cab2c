// SPDX-License-Identifier: AGPL-3.0-or-later
// The dialog for the user's trusted certificates: list, import, export and remove.
#include "pdfcertificatemanagerdialog.h"

#include "pdfcertificatefile.h"
#include "pdfwidgetutils.h"

#include <QtCore/QDir>
#include <QtCore/QRegularExpression>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QInputDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QVBoxLayout>

namespace pdf
{

// Lets the user view and change the certificates kept in the default user store. The constructor
// loads the store and builds the list; row N of the tree stands for entry N of m_store, and the
// button handlers turn the current row into such an index. Import and remove work on a copy of the
// store and pass it to store(), which takes it over only after it was saved, and then rebuilds the
// list. Export just reads an entry and leaves the store as it is.
PDFCertificateManagerDialog::PDFCertificateManagerDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(tr("Trusted Certificates"));
    m_store.loadDefaultUserCertificates();

    QVBoxLayout* layout = new QVBoxLayout(this);
    QLabel* explanation = new QLabel(tr("These certificates are trusted when the signatures of a document are verified."),
                                     this);
    explanation->setWordWrap(true);
    layout->addWidget(explanation);
    QHBoxLayout* row = new QHBoxLayout();
    m_tree = new QTreeWidget(this);
    m_tree->setObjectName(QStringLiteral("certificatesTree"));
    m_tree->setColumnCount(2);
    m_tree->setHeaderLabels({ tr("Name"), tr("Kind") });
    m_tree->setRootIsDecorated(false);
    m_tree->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    row->addWidget(m_tree);

    QVBoxLayout* buttonColumn = new QVBoxLayout();
    m_importButton = new QPushButton(tr("&Import..."), this);
    m_exportButton = new QPushButton(tr("&Export..."), this);
    m_removeButton = new QPushButton(tr("&Remove"), this);
    m_importButton->setObjectName(QStringLiteral("importButton"));
    m_exportButton->setObjectName(QStringLiteral("exportButton"));
    m_removeButton->setObjectName(QStringLiteral("removeButton"));
    buttonColumn->addWidget(m_importButton);
    buttonColumn->addWidget(m_exportButton);
    buttonColumn->addWidget(m_removeButton);
    buttonColumn->addStretch();
    row->addLayout(buttonColumn);
    layout->addLayout(row);

    QDialogButtonBox* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &PDFCertificateManagerDialog::reject);
    layout->addWidget(buttons);

    connect(m_importButton, &QPushButton::clicked, this, &PDFCertificateManagerDialog::onImportClicked);
    connect(m_exportButton, &QPushButton::clicked, this, &PDFCertificateManagerDialog::onExportClicked);
    connect(m_removeButton, &QPushButton::clicked, this, &PDFCertificateManagerDialog::onRemoveClicked);
    connect(m_tree, &QTreeWidget::currentItemChanged, this, &PDFCertificateManagerDialog::updateButtons);

    // Needs the tree and the buttons, as it ends in updateButtons(), which sets their enabled
    // state.
    updateList();
    resize(PDFWidgetUtils::scaleDPI(this, QSize(560, 340)));
}

bool PDFCertificateManagerDialog::importCertificates(const QString& fileName)
{
    // The prompt is handed over as a callback, so it opens only if the reader asks for a password.
    // The ok flag tells a cancelled prompt from an empty password.
    const PDFCertificateFile::ReadResult result = PDFCertificateFile::readFile(fileName, [this](bool* ok) {
        return QInputDialog::getText(this, tr("Password"), tr("Password of the PKCS#12 file:"), QLineEdit::Password, QString(), ok);
    });
    if (result.cancelled)
    {
        return false;
    }
    if (!result.errorMessage.isEmpty())
    {
        QMessageBox::critical(this, tr("Import Certificates"), result.errorMessage);
        return false;
    }

    // Additions go into a copy, so a failed save leaves m_store as it was.
    PDFCertificateStore changed = m_store;
    int added = 0;
    for (const PDFCertificateInfo& info : result.certificates)
    {
        // The growing copy is asked, not m_store, so a certificate that occurs twice in the file
        // is added once. A file with three certificates of which one is known gives added == 2.
        if (!changed.contains(info) && changed.add(PDFCertificateEntry::EntryType::User, info))
        {
            ++added;
        }
    }
    if (added == 0)
    {
        QMessageBox::information(this, tr("Import Certificates"), tr("The certificates of the file are trusted already."));
        return false;
    }
    return store(changed);
}

bool PDFCertificateManagerDialog::exportCertificate(int row, const QString& fileName)
{
    // A row of -1, as currentRow() gives without a choice, ends here as well.
    if (row < 0 || row >= m_store.getCertificates().size())
    {
        return false;
    }
    const PDFOperationResult result = PDFCertificateFile::writeFile(fileName, m_store.getCertificates().at(row).info);
    if (!result)
    {
        QMessageBox::critical(this, tr("Export Certificate"), result.getErrorMessage());
        return false;
    }
    return true;
}

bool PDFCertificateManagerDialog::removeCertificate(int row)
{
    const PDFCertificateStore::CertificateEntries& entries = m_store.getCertificates();
    // The type is checked here too and not just by the button's state, so a direct call cannot
    // remove an entry that is not the user's own.
    if (row < 0 || row >= entries.size() || entries.at(row).type != PDFCertificateEntry::EntryType::User)
    {
        return false;
    }
    // entries refers into m_store, so the removal is done on a copy and m_store stays whole until
    // store() has saved the change.
    PDFCertificateStore::CertificateEntries remaining = entries;
    remaining.removeAt(row);
    PDFCertificateStore changed = m_store;
    changed.setCertificates(std::move(remaining));
    return store(changed);
}

void PDFCertificateManagerDialog::onImportClicked()
{
    const QString fileName = QFileDialog::getOpenFileName(this, tr("Import Certificates"), QDir::homePath(),
                                                          tr("Certificates (*.pem *.crt *.cer *.der *.p12 *.pfx);;All files (*)"));
    if (!fileName.isEmpty())
    {
        importCertificates(fileName);
    }
}

void PDFCertificateManagerDialog::onExportClicked()
{
    const int row = currentRow();
    if (row < 0)
    {
        return;
    }
    QString suggestion = m_store.getCertificates().at(row).info.getName();
    // Each run of characters other than ASCII word characters, dots and hyphens becomes one
    // underscore, so that the name can serve as a file name: "Test CA / 2" becomes "Test_CA_2".
    suggestion.replace(QRegularExpression(QStringLiteral("[^\\w.-]+")), QStringLiteral("_"));
    // Only an empty name gets here empty, since a replaced run leaves an underscore behind.
    if (suggestion.isEmpty())
    {
        suggestion = QStringLiteral("certificate");
    }
    const QString fileName = QFileDialog::getSaveFileName(this, tr("Export Certificate"), QDir::home().filePath(suggestion + QStringLiteral(".pem")),
                                                          tr("PEM certificate (*.pem *.crt);;DER certificate (*.der *.cer)"));
    if (!fileName.isEmpty())
    {
        exportCertificate(row, fileName);
    }
}

void PDFCertificateManagerDialog::onRemoveClicked()
{
    const int row = currentRow();
    if (row < 0)
    {
        return;
    }
    if (QMessageBox::question(this, tr("Remove Certificate"),
                              tr("Signatures made with '%1' will no longer be trusted. Remove the certificate?")
                                  .arg(m_store.getCertificates().at(row).info.getName())) == QMessageBox::Yes)
    {
        removeCertificate(row);
    }
}

bool PDFCertificateManagerDialog::store(const PDFCertificateStore& changed)
{
    // Saving comes first: if it fails, m_store and the list still show what they showed before.
    if (!changed.saveDefaultUserCertificates())
    {
        QMessageBox::critical(this, tr("Trusted Certificates"),
                              tr("The trusted certificates cannot be saved to '%1'. Nothing was changed.")
                                  .arg(QDir::toNativeSeparators(PDFCertificateStore::getDefaultCertificateStoreFileName())));
        return false;
    }
    m_store = changed;
    updateList();
    return true;
}

int PDFCertificateManagerDialog::currentRow() const
{
    const QTreeWidgetItem* item = m_tree->currentItem();
    // The cast is needed because indexOfTopLevelItem() takes a pointer to a non-const item.
    return item ? m_tree->indexOfTopLevelItem(const_cast<QTreeWidgetItem*>(item)) : -1;
}

void PDFCertificateManagerDialog::updateList()
{
    m_tree->clear();
    for (const PDFCertificateEntry& entry : m_store.getCertificates())
    {
        const QString name = entry.info.getName().isEmpty() ? tr("(no name)") : entry.info.getName();
        // Built with the tree as parent, the item is appended to it and owned by it, so the rows
        // keep the order of the entries.
        new QTreeWidgetItem(m_tree, { name, entry.type == PDFCertificateEntry::EntryType::User ? tr("User") : tr("System") });
    }
    if (m_tree->topLevelItemCount() > 0)
    {
        // The choice returns to the first row after every rebuild, so after a removal too.
        m_tree->setCurrentItem(m_tree->topLevelItem(0));
    }
    // Called directly as well, because an empty list gets no current item and the tree's signal
    // cannot be relied on.
    updateButtons();
}

void PDFCertificateManagerDialog::updateButtons()
{
    const int row = currentRow();
    const bool valid = row >= 0 && row < m_store.getCertificates().size();
    m_exportButton->setEnabled(valid);
    // Every entry can be exported, but only the user's own can be removed, the same rule as in
    // removeCertificate().
    m_removeButton->setEnabled(valid && m_store.getCertificates().at(row).type == PDFCertificateEntry::EntryType::User);
}

}   // namespace pdf
