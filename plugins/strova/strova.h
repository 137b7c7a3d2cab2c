// SPDX-License-Identifier: AGPL-3.0-or-later
// The page marks plug-in: watermarks, headers and footers, Bates numbers and backgrounds added to and removed from pages.
#pragma once

#include "pdfdocumentbuilder.h"
#include "pdfplugin.h"

#include <functional>

class QAction;

namespace pdfplugin
{

class Strova : public pdf::PDFPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "VANTOR.Strova" FILE "strova.json")

public:
    Strova();
    ~Strova() override;

    void setWidget(pdf::PDFWidget* widget) override;
    void setDocument(const pdf::PDFModifiedDocument& document) override;
    std::vector<QAction*> getActions() const override;
    QString getPluginMenuName() const override;
    PluginMenuLocation getPluginMenuLocation() const override;

private:
    void updateActions();
    QWidget* getDialogParent() const;
    // Runs one change of the document; the host records it as one undo step.
    void modify(const std::function<bool(pdf::PDFDocumentBuilder*, QString*)>& function);
    // 0 replace, 1 add, 2 cancel.
    int askAboutExisting(int kind, const QString& question);
    QAction* createAction(const char* objectName, const QString& text, const QString& toolTip, const QString& iconFile);
    // The steps after an add dialog was accepted: the question about the marks
    // of its kind already there, then the change with the dialog's settings.
    template<typename Dialog, typename Write>
    void addMarks(const Dialog& dialog, int kind, const QString& question, Write write);

    void onAddWatermark();
    void onAddHeaderFooter();
    void onBatesNumbering();
    void onAddBackground();
    void onRemoveMarks();

    QAction* m_addWatermarkAction = nullptr;
    QAction* m_addHeaderFooterAction = nullptr;
    QAction* m_batesNumberingAction = nullptr;
    QAction* m_addBackgroundAction = nullptr;
    QAction* m_removeMarksAction = nullptr;
};

}   // namespace pdfplugin
