// SPDX-License-Identifier: AGPL-3.0-or-later
// The command search field: finds every enabled command by part of its name.
#pragma once

#include <QtCore/QHash>
#include <QtWidgets/QLineEdit>

#include <vector>

class QAction;
class QStandardItemModel;

namespace pdfviewer
{

class PDFActionComboBox : public QLineEdit
{
    Q_OBJECT

public:
    explicit PDFActionComboBox(QWidget* parent);

    bool event(QEvent* event) override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Registers a command; the list then follows its enabled state, text and
    // icon. Registering it again does nothing. A label, such as the text of
    // the command's ribbon button, is listed instead of the command's text.
    void addQuickFindAction(QAction* action, const QString& label = QString());

    // The text a command is listed and found by: its text without the
    // accelerator ampersands.
    static QString getSearchText(const QAction* action);

private:
    void updateAction(QAction* action);
    QString getListedText(QAction* action) const;
    int findAction(QAction* action) const;
    void onActionChanged(QAction* action);
    void performExecuteAction();

    // Every command ever registered, in order; not owned.
    std::vector<QAction*> m_actions;
    QHash<QAction*, QString> m_labels;
    QStandardItemModel* m_model = nullptr;
};

}   // namespace pdfviewer
