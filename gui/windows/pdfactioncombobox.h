// SPDX-License-Identifier: AGPL-3.0-or-later
// The command search field: finds every enabled command by part of its name.
#pragma once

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
    // icon. Registering it again does nothing.
    void addQuickFindAction(QAction* action);

    // The text a command is listed and found by: its text without the
    // accelerator ampersands.
    static QString getSearchText(const QAction* action);

private:
    void updateAction(QAction* action);
    int findAction(QAction* action) const;
    void onActionChanged(QAction* action);
    void performExecuteAction();

    // Every command ever registered, in order; not owned.
    std::vector<QAction*> m_actions;
    QStandardItemModel* m_model = nullptr;
};

}   // namespace pdfviewer
