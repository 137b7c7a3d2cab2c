// SPDX-License-Identifier: AGPL-3.0-or-later
// The form maker plug-in: its actions and modes over the form design tool, and its commands.
#pragma once

#include "pdfplugin.h"
#include "pdftarnformfields.h"

#include <QtCore/QPoint>

#include <functional>
#include <map>

class QActionGroup;

namespace pdf
{
class PDFTarnFormDesignTool;
}

namespace pdfplugin
{

class Marrel : public pdf::PDFPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "VANTOR.Marrel" FILE "marrel.json")

public:
    Marrel();

    void setWidget(pdf::PDFWidget* widget) override;
    void setDocument(const pdf::PDFModifiedDocument& document) override;
    std::vector<QAction*> getActions() const override;
    QString getPluginMenuName() const override;

public slots:
    void updateActions();
    void onModeActionToggled(QAction* action, bool checked);
    void onToolActivityChanged(bool active);
    // Reads the selected field, applies the change and writes it back as one change of the document.
    void changeSelectedField(const std::function<void(pdf::PDFTarnFormFields::Settings&)>& change);
    void onContextMenu(QPoint position);
    void onProperties();
    void onDetectFields();
    void onFlatten();
    void onTabOrder();
    void onFillForm();

private:
    QAction* createFormAction(const QString& objectName, const QString& text, const QString& iconFile, const QString& toolTip);
    void createTool();
    // The selected field's record, when a field is selected and can be read.
    std::optional<pdf::PDFTarnFormFields::Settings> readSelectedField() const;
    void showStatusMessage(const QString& text, int timeout) const;

    QAction* m_editFieldsAction = nullptr;
    QAction* m_fillFormAction = nullptr;
    QAction* m_propertiesAction = nullptr;
    QAction* m_duplicateAction = nullptr;
    QAction* m_copyToAllPagesAction = nullptr;
    QAction* m_deleteAction = nullptr;
    QAction* m_detectFieldsAction = nullptr;
    QAction* m_tabOrderAction = nullptr;
    QAction* m_flattenAction = nullptr;
    std::map<QAction*, int> m_fieldTypes;
    std::vector<QAction*> m_actions;
    QActionGroup* m_modeGroup = nullptr;
    pdf::PDFTarnFormDesignTool* m_tool = nullptr;
};

}   // namespace pdfplugin
