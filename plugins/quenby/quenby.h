// SPDX-License-Identifier: AGPL-3.0-or-later
// The text recognition plug-in: its one command adds an invisible text layer to scanned pages.
#pragma once

#include "pdfplugin.h"

class QAction;

namespace pdfplugin
{

// Other plug-ins hand pages over by setting the dynamic property
// "pdftarn_automaticPages" (a list of 0-based page indices) on the action
// "quenby_RecognizeText" and triggering it: those pages are then recognised
// with the stored options, without the options dialog.
class Quenby : public pdf::PDFPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "VANTOR.Quenby" FILE "quenby.json")

public:
    Quenby();

    void setWidget(pdf::PDFWidget* widget) override;
    void setDocument(const pdf::PDFModifiedDocument& document) override;
    std::vector<QAction*> getActions() const override;
    QString getPluginMenuName() const override;

    void updateActions();
    // Runs on the GUI thread and returns when the recognition has ended.
    void onRecognizeTextTriggered();

private:
    QAction* m_recognizeTextAction = nullptr;
};

}   // namespace pdfplugin
