// SPDX-License-Identifier: AGPL-3.0-or-later
// The presentation view: a black frameless dialog that shows only the pages.
#pragma once

#include "pdfdocument.h"
#include "pdfrenderer.h"
#include "pdfsignaturehandler.h"

#include <QtWidgets/QDialog>

#include <vector>

class QVBoxLayout;

namespace pdf
{
class PDFCMSManager;
class PDFWidget;
}

namespace pdfviewer
{

// Offers only keys to page through the document and to leave. Leaving is
// asked for with exitRequested; the controller removes the dialog.
class PDFFullscreenWidget : public QDialog
{
    Q_OBJECT

public:
    PDFFullscreenWidget(const pdf::PDFCMSManager* cmsManager, pdf::RendererEngine engine, QWidget* parent);

    pdf::PDFWidget* getWidget() const { return m_pdfWidget; }

    void setDocument(const pdf::PDFModifiedDocument& document, std::vector<pdf::PDFSignatureVerificationResult> signatures);

signals:
    void exitRequested();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QVBoxLayout* m_layout = nullptr;
    pdf::PDFWidget* m_pdfWidget = nullptr;
};

}   // namespace pdfviewer
