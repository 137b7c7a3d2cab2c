// SPDX-License-Identifier: AGPL-3.0-or-later
// The command search field: a completer over the enabled commands.
#include "pdfactioncombobox.h"

#include "pdfwidgetutils.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QAction>
#include <QtGui/QKeyEvent>
#include <QtGui/QStandardItemModel>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QCompleter>

#include <algorithm>

namespace pdfviewer
{

namespace
{

// Offers the registered commands in a line edit whose completer matches any part of a listed name,
// and runs the command whose name the field holds when editing ends. The registered actions are
// one list, the model rows behind the completer another: a row exists while its action is enabled,
// visible and has a text, and each change signal of an action brings its row up to date. Return
// drops the focus, the focus loss ends the editing, and a queued call then compares the field with
// the listed texts, empties it and triggers the match.
constexpr int SearchBoxWidth = 220;

// The caller must pass a key event, since the cast is unchecked; ShortcutOverride and KeyPress
// both arrive as QKeyEvent.
bool isArrowKey(const QEvent* event)
{
    const int key = static_cast<const QKeyEvent*>(event)->key();
    return key == Qt::Key_Up || key == Qt::Key_Down;
}

}   // namespace

PDFActionComboBox::PDFActionComboBox(QWidget* parent) :
    QLineEdit(parent),
    m_model(new QStandardItemModel(this))
{
    setPlaceholderText(tr("Find action..."));
    setClearButtonEnabled(true);
    setMinimumWidth(pdf::PDFWidgetUtils::scaleDPI_x(this, SearchBoxWidth));
    setFocusPolicy(Qt::StrongFocus);

    QCompleter* completer = new QCompleter(m_model, this);
    completer->setCompletionMode(QCompleter::PopupCompletion);
    completer->setCompletionColumn(0);
    completer->setCompletionRole(Qt::DisplayRole);
    // With MatchContains "page" also finds "Go to Next Page", not just names that start with it.
    completer->setFilterMode(Qt::MatchContains);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    completer->setModelSorting(QCompleter::CaseInsensitivelySortedModel);
    completer->setWrapAround(false);
    completer->setMaxVisibleItems(20);
    setCompleter(completer);

    // Queued: the command runs after the line edit has finished handling the
    // key or the focus change that ended the editing.
    connect(this, &QLineEdit::editingFinished, this, &PDFActionComboBox::performExecuteAction, Qt::QueuedConnection);
}

QString PDFActionComboBox::getSearchText(const QAction* action)
{
    // "&&" stands for one ampersand, any other "&" marks the accelerator.
    const QString text = action->text();
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i)
    {
        if (text[i] == u'&')
        {
            // The bound check lets a lone ampersand at the very end be dropped like an accelerator
            // mark. "Save &As" gives "Save As", and "Cut && Paste" gives "Cut & Paste" because the
            // second ampersand is skipped.
            if (i + 1 < text.size() && text[i + 1] == u'&')
            {
                result.append(u'&');
                ++i;
            }
            continue;
        }
        result.append(text[i]);
    }
    return result;
}

void PDFActionComboBox::addQuickFindAction(QAction* action, const QString& label)
{
    if (!action || std::find(m_actions.cbegin(), m_actions.cend(), action) != m_actions.cend())
    {
        return;
    }

    m_actions.push_back(action);
    if (!label.isEmpty())
    {
        m_labels.insert(action, label);
    }
    // The changed signal covers text, icon, enabled state and visibility, so this one connection
    // is enough to keep the row right. Updating the row does not touch the action, so it cannot
    // signal itself again.
    connect(action, &QAction::changed, this, [this, action]() { onActionChanged(action); });
    updateAction(action);
}

QString PDFActionComboBox::getListedText(QAction* action) const
{
    const QString label = m_labels.value(action);
    // Empty labels are not stored, so an empty value here means that the action has none.
    return label.isEmpty() ? getSearchText(action) : label;
}

void PDFActionComboBox::updateAction(QAction* action)
{
    if (!action)
    {
        return;
    }

    // Hidden commands (unused recent-file slots) and commands without a name
    // are not offered either: choosing them would do nothing.
    const int row = findAction(action);
    const QString text = getListedText(action);
    if (action->isEnabled() && action->isVisible() && !text.isEmpty())
    {
        if (row == -1)
        {
            QStandardItem* item = new QStandardItem(action->icon(), text);
            // The row carries the action itself, because texts can change or occur twice;
            // findAction recognises the row by this pointer.
            item->setData(QVariant::fromValue(action), Qt::UserRole);
            m_model->appendRow(item);
        }
        else
        {
            QStandardItem* item = m_model->item(row);
            item->setIcon(action->icon());
            item->setText(text);
        }
    }
    else if (row != -1)
    {
        m_model->removeRow(row);
    }
}

int PDFActionComboBox::findAction(QAction* action) const
{
    for (int row = 0; row < m_model->rowCount(); ++row)
    {
        if (m_model->item(row)->data(Qt::UserRole).value<QAction*>() == action)
        {
            return row;
        }
    }
    return -1;
}

void PDFActionComboBox::onActionChanged(QAction* action)
{
    updateAction(action);
}

// Reached by any end of editing, so leaving the field with a complete command name in it also runs
// that command. Partial text matches nothing and is just cleared.
void PDFActionComboBox::performExecuteAction()
{
    // An empty field names no command, not one that happens to have no text.
    const QString text = this->text();
    QAction* found = nullptr;
    for (QAction* action : m_actions)
    {
        if (!text.isEmpty() && getListedText(action) == text)
        {
            // The search goes on after a match, so of two commands with the same listed text the
            // one registered last runs.
            found = action;
        }
    }

    clear();
    // Clearing the field from code is not typing, so the completer would keep its old prefix and
    // filter the next popup by it.
    completer()->setCompletionPrefix(QString());

    if (found)
    {
        found->activate(QAction::Trigger);
    }
}

bool PDFActionComboBox::event(QEvent* event)
{
    switch (event->type())
    {
        case QEvent::ShortcutOverride:
            // No application shortcut takes the arrows from the field.
            if (isArrowKey(event))
            {
                event->accept();
                return true;
            }
            break;

        case QEvent::KeyPress:
        {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter)
            {
                // Losing the focus ends the editing, which runs the command.
                clearFocus();
                event->accept();
                return true;
            }
            if (isArrowKey(event))
            {
                QCompleter* completer = this->completer();
                if (completer)
                {
                    if (completer->popup()->isVisible())
                    {
                        QCoreApplication::sendEvent(completer->popup(), event);
                    }
                    else
                    {
                        // With an empty rectangle the popup opens below the field, so an arrow key
                        // opens the list without typing.
                        completer->complete(QRect());
                    }
                }
                event->accept();
                return true;
            }
            break;
        }

        default:
            break;
    }

    return QLineEdit::event(event);
}

QSize PDFActionComboBox::sizeHint() const
{
    return QSize(pdf::PDFWidgetUtils::scaleDPI_x(this, SearchBoxWidth), QLineEdit::sizeHint().height());
}

QSize PDFActionComboBox::minimumSizeHint() const
{
    // The same width as in sizeHint, so a layout short of space cannot squeeze the field below it.
    return QSize(pdf::PDFWidgetUtils::scaleDPI_x(this, SearchBoxWidth), QLineEdit::minimumSizeHint().height());
}

}   // namespace pdfviewer
