// SPDX-License-Identifier: AGPL-3.0-or-later
// The frame the optimize and sanitize dialogs share: option check boxes, a run on a copy of the document in the background, its log and sizes.
#pragma once

#include "pdfdocument.h"

#include <QtCore/QFuture>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialog>

class QBoxLayout;
class QCloseEvent;
class QDialogButtonBox;
class QPlainTextEdit;
class QPushButton;

namespace pdfviewer
{

class PDFStorageTransformDialog : public QDialog
{
    Q_OBJECT

public:
    // While a run lasts the dialog cannot be closed: the run writes into it.
    void reject() override;

signals:
    void displayRunInfo();

protected:
    // What the log says, translated by the dialog; failed, elapsed, before,
    // after and saved take the value as %1.
    struct Texts
    {
        QString action;
        QString started;
        QString finished;
        QString failed;
        QString elapsed;
        QString before;
        QString after;
        QString saved;
    };

    PDFStorageTransformDialog(const pdf::PDFDocument* document, QWidget* parent);

    // After the form is set up: the action button, the connections, the start state.
    void setUpForm(QBoxLayout* optionLayout, QPlainTextEdit* log, QDialogButtonBox* buttonBox, Texts texts);

    // One option: a check box bound to one bit of the engine's flags.
    template<typename Engine, typename Flag>
    void addOption(const QString& text, Engine& engine, Flag flag)
    {
        QCheckBox* checkBox = addCheckBox(text, engine.getFlags().testFlag(flag));
        connect(checkBox, &QCheckBox::clicked, this, [&engine, flag](bool checked) {
            auto flags = engine.getFlags();
            flags.setFlag(flag, checked);
            engine.setFlags(flags);
        });
    }

    // Runs on the worker thread: the document's objects in, the changed ones out.
    // A subclass calls waitForRun first in its destructor: the run uses its engine.
    virtual pdf::PDFObjectStorage transform(pdf::PDFObjectStorage storage) = 0;
    void waitForRun() { m_future.waitForFinished(); }

    // Valid once a run has finished, which is when OK becomes enabled.
    const pdf::PDFDocument& getResultDocument() const { return m_resultDocument; }

    void closeEvent(QCloseEvent* event) override;

    // The engine's signals, queued from the worker thread.
    void onRunStarted();
    void onRunProgress(QString progressText);
    void onRunFinished();

private:
    QCheckBox* addCheckBox(const QString& text, bool checked);
    void run();
    void updateUi();
    void onActionButtonClicked();
    void onDisplayRunInfo();
    void onRunFailed(const QString& errorText);
    void appendLog(const QString& text);
    void scrollLogToEnd();

    const pdf::PDFDocument* m_document;
    Texts m_texts;
    QBoxLayout* m_optionLayout = nullptr;
    QPlainTextEdit* m_log = nullptr;
    QDialogButtonBox* m_buttonBox = nullptr;
    QPushButton* m_actionButton = nullptr;
    bool m_running = false;
    bool m_finished = false;
    // Written by the run, read once it has ended.
    bool m_failed = false;
    QFuture<void> m_future;
    pdf::PDFDocument m_resultDocument;
    double m_msecsElapsed = 0.0;
    qint64 m_bytesBefore = -1;
    qint64 m_bytesAfter = -1;
};

}   // namespace pdfviewer
