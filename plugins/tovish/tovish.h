// SPDX-License-Identifier: AGPL-3.0-or-later
// The scanner plug-in: its one command scans pages, lets the user review
// them and adds them to the document, or makes a new document of them.
#pragma once

#include "pdfplugin.h"

class QAction;

namespace pdfplugin
{

class Tovish : public pdf::PDFPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "VANTOR.Tovish" FILE "tovish.json")

public:
    Tovish();

    void setWidget(pdf::PDFWidget* widget) override;
    std::vector<QAction*> getActions() const override;
    QString getPluginMenuName() const override;

private:
    void onScanTriggered();

    QAction* m_scanAction = nullptr;
};

}   // namespace pdfplugin
