// SPDX-License-Identifier: AGPL-3.0-or-later
// The ODT export plug-in: one command that writes pages as an OpenDocument Text file.
#pragma once

#include "pdfplugin.h"

#include <QtCore/QObject>

class QAction;

namespace pdfplugin
{

class Pellam : public pdf::PDFPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "VANTOR.Pellam" FILE "pellam.json")

public:
    Pellam();

    void setWidget(pdf::PDFWidget* widget) override;
    void setDocument(const pdf::PDFModifiedDocument& document) override;
    std::vector<QAction*> getActions() const override;
    QString getPluginMenuName() const override;

    void updateActions();
    void onExportOdtTriggered();

private:
    QAction* m_exportAction = nullptr;
};

}   // namespace pdfplugin
