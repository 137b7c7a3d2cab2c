// SPDX-License-Identifier: AGPL-3.0-or-later
// Answers the modal dialogs a test provokes (message boxes, password and file
// dialogs), one planned answer per dialog in the order they appear, and keeps
// what each dialog said. A dialog nobody planned for is rejected and recorded
// as unexpected, so a test never hangs on it.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QInputDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QProgressDialog>

#include <functional>

namespace tarntest
{

class ModalAnswerer : public QObject
{
public:
    // What a dialog showed: its title and, for message boxes and input
    // dialogs, its text (and a message box's informative text).
    struct Seen
    {
        QString kind;
        QString title;
        QString text;
        QString informativeText;
    };

    ModalAnswerer()
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this]() { poll(); });
        m_timer.start();
    }

    // Clicks the button of the next message box.
    void messageBox(QMessageBox::StandardButton button)
    {
        m_steps.push_back([button](QDialog* dialog) {
            QMessageBox* box = qobject_cast<QMessageBox*>(dialog);
            if (!box)
            {
                return false;
            }
            if (QAbstractButton* clicked = box->button(button))
            {
                clicked->click();
            }
            else
            {
                box->reject();
            }
            return true;
        });
    }

    // Clicks the button with the given text in the next message box.
    void messageBoxButton(const QString& text)
    {
        m_steps.push_back([text](QDialog* dialog) {
            QMessageBox* box = qobject_cast<QMessageBox*>(dialog);
            if (!box)
            {
                return false;
            }
            for (QAbstractButton* button : box->buttons())
            {
                if (button->text() == text)
                {
                    button->click();
                    return true;
                }
            }
            return false;
        });
    }

    // Types text into the next input dialog and accepts it, or cancels it.
    void inputDialog(const QString& text, bool accept = true)
    {
        m_steps.push_back([text, accept](QDialog* dialog) {
            QInputDialog* input = qobject_cast<QInputDialog*>(dialog);
            if (!input)
            {
                return false;
            }
            if (accept)
            {
                input->setTextValue(text);
                input->accept();
            }
            else
            {
                input->reject();
            }
            return true;
        });
    }

    // Chooses a file in the next file dialog; an empty name cancels it.
    void fileDialog(const QStringList& fileNames)
    {
        m_steps.push_back([fileNames](QDialog* dialog) {
            QFileDialog* fileDialog = qobject_cast<QFileDialog*>(dialog);
            if (!fileDialog)
            {
                return false;
            }
            if (fileNames.isEmpty() || fileNames.front().isEmpty())
            {
                fileDialog->reject();
                return true;
            }
            fileDialog->setOption(QFileDialog::DontConfirmOverwrite, true);
            // Absolute names typed into the name field are taken as they are;
            // selecting them would depend on the folder view, which loads in
            // the background.
            QString typed;
            if (fileNames.size() == 1)
            {
                typed = fileNames.front();
            }
            else
            {
                QStringList quoted;
                for (const QString& name : fileNames)
                {
                    quoted << QLatin1Char('"') + name + QLatin1Char('"');
                }
                typed = quoted.join(QLatin1Char(' '));
            }
            if (QLineEdit* nameEdit = fileDialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            {
                nameEdit->setText(typed);
            }
            else
            {
                fileDialog->selectFile(typed);
            }
            QMetaObject::invokeMethod(fileDialog, "accept");
            return true;
        });
    }
    void fileDialog(const QString& fileName) { fileDialog(QStringList{ fileName }); }

    // Hands the next dialog to the function, which answers it and returns
    // true, or returns false when it is not the dialog it expects.
    void custom(std::function<bool(QDialog*)> step) { m_steps.push_back(std::move(step)); }

    // Hands the next dialog that is no message box, input or file dialog to
    // the function, which answers it (accepts or rejects it).
    void dialog(std::function<void(QDialog*)> answer)
    {
        custom([answer](QDialog* dialog) {
            if (qobject_cast<QMessageBox*>(dialog) || qobject_cast<QInputDialog*>(dialog) || qobject_cast<QFileDialog*>(dialog))
            {
                return false;
            }
            answer(dialog);
            return true;
        });
    }

    const QList<Seen>& seen() const { return m_seen; }
    int unexpectedCount() const { return m_unexpected; }
    bool allAnswered() const { return m_steps.isEmpty(); }
    QString lastText() const { return m_seen.isEmpty() ? QString() : m_seen.back().text; }
    QString lastTitle() const { return m_seen.isEmpty() ? QString() : m_seen.back().title; }

private:
    void poll()
    {
        QDialog* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        // A progress dialog asks nothing; it goes away by itself.
        if (!dialog || !dialog->isVisible() || qobject_cast<QProgressDialog*>(dialog))
        {
            return;
        }
        if (dialog == m_handled)
        {
            // A dialog that did not take its answer (a file dialog refusing
            // the chosen name) is closed, so that the test goes on and fails.
            if (++m_handledPolls > 1000)
            {
                ++m_unexpected;
                m_handledPolls = 0;
                dialog->reject();
            }
            return;
        }
        m_handled = dialog;
        m_handledPolls = 0;

        Seen seen;
        seen.title = dialog->windowTitle();
        if (QMessageBox* box = qobject_cast<QMessageBox*>(dialog))
        {
            seen.kind = QStringLiteral("message");
            seen.text = box->text();
            seen.informativeText = box->informativeText();
        }
        else if (QInputDialog* input = qobject_cast<QInputDialog*>(dialog))
        {
            seen.kind = QStringLiteral("input");
            seen.text = input->labelText();
        }
        else if (qobject_cast<QFileDialog*>(dialog))
        {
            seen.kind = QStringLiteral("file");
        }
        else
        {
            seen.kind = QStringLiteral("dialog");
        }
        m_seen.push_back(seen);

        if (!m_steps.isEmpty() && m_steps.front()(dialog))
        {
            m_steps.pop_front();
            return;
        }
        ++m_unexpected;
        dialog->reject();
    }

    QTimer m_timer;
    QList<std::function<bool(QDialog*)>> m_steps;
    QList<Seen> m_seen;
    QPointer<QDialog> m_handled;
    int m_handledPolls = 0;
    int m_unexpected = 0;
};

}   // namespace tarntest
