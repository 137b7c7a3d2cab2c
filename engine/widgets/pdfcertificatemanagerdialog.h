// SPDX-License-Identifier: AGPL-3.0-or-later
// The dialog for the user's trusted certificates: list, import, export and remove.
#pragma once

#include "pdfcertificatestore.h"
#include "pdfwidgetsglobal.h"

#include <QtWidgets/QDialog>

class QPushButton;
class QTreeWidget;

namespace pdf
{

// Works on the store in the engine's own file: every change is saved at
// once, and a change that cannot be saved is taken back.
class VANTORWIDGETS_EXPORT PDFCertificateManagerDialog : public QDialog
{
    Q_OBJECT

public:
    explicit PDFCertificateManagerDialog(QWidget* parent);

    const PDFCertificateStore& getCertificateStore() const { return m_store; }
    QTreeWidget* getTree() const { return m_tree; }

    // What the buttons do once a file is chosen; false when nothing changed
    // (the reason was shown to the user).
    bool importCertificates(const QString& fileName);
    bool exportCertificate(int row, const QString& fileName);
    bool removeCertificate(int row);

private:
    void onImportClicked();
    void onExportClicked();
    void onRemoveClicked();
    void updateList();
    void updateButtons();
    bool store(const PDFCertificateStore& changed);
    int currentRow() const;

    PDFCertificateStore m_store;
    QTreeWidget* m_tree = nullptr;
    QPushButton* m_importButton = nullptr;
    QPushButton* m_exportButton = nullptr;
    QPushButton* m_removeButton = nullptr;
};

}   // namespace pdf
