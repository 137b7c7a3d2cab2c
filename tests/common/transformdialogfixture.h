// SPDX-License-Identifier: AGPL-3.0-or-later
// Finding and driving the widgets of the dialogs that transform a document in the background.
#pragma once

#include "poolblocker.h"

#include <QtTest/QtTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <QtGui/QTextBlock>

namespace transformdialogtest
{

inline QPushButton* button(QDialog& dialog, const QString& text)
{
    for (QPushButton* candidate : dialog.findChildren<QPushButton*>())
    {
        if (candidate->text().remove('&') == text)
            return candidate;
    }
    return nullptr;
}

inline QPushButton* standardButton(QDialog& dialog, QDialogButtonBox::StandardButton which)
{
    return dialog.findChild<QDialogButtonBox*>("buttonBox")->button(which);
}

inline QStringList logLines(QDialog& dialog)
{
    return dialog.findChild<QPlainTextEdit*>("logTextEdit")->toPlainText().split('\n');
}

inline QCheckBox* checkBox(QDialog& dialog, const QString& text)
{
    for (QCheckBox* candidate : dialog.findChildren<QCheckBox*>())
    {
        if (candidate->text() == text)
            return candidate;
    }
    return nullptr;
}

// Runs once and waits for the measurements, the run's last words.
inline void runAndWait(QDialog& dialog, const QString& action, const QString& elapsedLine)
{
    button(dialog, action)->click();
    QTRY_VERIFY_WITH_TIMEOUT(button(dialog, action)->isEnabled() && logLines(dialog).filter(elapsedLine).size() == 1, 30000);
}

// Shown at its size the log overflows; after a run its last line is in
// sight, with the scroll bar at its end.
inline void checkLogEndsInSight(QDialog& dialog, const QString& action, const QString& elapsedLine)
{
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    runAndWait(dialog, action, elapsedLine);
    QPlainTextEdit* log = dialog.findChild<QPlainTextEdit*>("logTextEdit");
    QApplication::processEvents();
    QScrollBar* bar = log->verticalScrollBar();
    QVERIFY2(bar->maximum() > 0, "the log is expected to overflow its box");
    QCOMPARE(bar->value(), bar->maximum());
    // The last block is drawn inside the viewport.
    const QTextBlock last = log->document()->lastBlock();
    const QRect lastLine = log->cursorRect(QTextCursor(last));
    QVERIFY2(log->viewport()->rect().contains(lastLine), qPrintable(QStringLiteral("last line at %1").arg(lastLine.y())));
}

// While a run lasts every input is disabled and Escape and the close control
// are refused; afterwards all are back and Escape rejects the dialog.
inline void checkInputsRefusedDuringRun(QDialog& dialog, const QString& action)
{
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    tarntest::PoolBlocker blocker;
    button(dialog, action)->click();
    for (QCheckBox* box : dialog.findChildren<QCheckBox*>())
        QVERIFY(!box->isEnabled());
    QVERIFY(!button(dialog, action)->isEnabled());
    QVERIFY(!standardButton(dialog, QDialogButtonBox::Ok)->isEnabled());
    QVERIFY(!standardButton(dialog, QDialogButtonBox::Cancel)->isEnabled());

    QTest::keyClick(&dialog, Qt::Key_Escape);
    QVERIFY(dialog.isVisible());
    QVERIFY(!dialog.close());
    QVERIFY(dialog.isVisible());

    blocker.release();
    QTRY_VERIFY_WITH_TIMEOUT(standardButton(dialog, QDialogButtonBox::Ok)->isEnabled(), 30000);
    for (QCheckBox* box : dialog.findChildren<QCheckBox*>())
        QVERIFY(box->isEnabled());
    QVERIFY(button(dialog, action)->isEnabled());
    QVERIFY(standardButton(dialog, QDialogButtonBox::Cancel)->isEnabled());
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
}

// Drives the next modal dialog of the type: runs it, then presses OK or Cancel.
template<typename Dialog>
void answerDialog(const QString& action, bool accept)
{
    QTimer::singleShot(0, [action, accept]() {
        auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        if (!dialog)
        {
            answerDialog<Dialog>(action, accept);
            return;
        }
        button(*dialog, action)->click();
        QTRY_VERIFY_WITH_TIMEOUT(standardButton(*dialog, QDialogButtonBox::Ok)->isEnabled(), 30000);
        standardButton(*dialog, accept ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
    });
}

}   // namespace transformdialogtest
