// SPDX-License-Identifier: AGPL-3.0-or-later
// Whole-document undo and redo: each step keeps the document before and after a change.
#pragma once

#include "pdfdocument.h"

#include <QtCore/QObject>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pdfviewer
{

class PDFUndoRedoManager : public QObject
{
    Q_OBJECT

public:
    explicit PDFUndoRedoManager(QObject* parent);
    ~PDFUndoRedoManager() override;

    struct UndoRedoItem
    {
        pdf::PDFDocumentPointer oldDocument;
        pdf::PDFDocumentPointer newDocument;
        uint32_t flags = 0;
    };

    // What a document tab keeps of the history while it is not current.
    struct State
    {
        std::vector<UndoRedoItem> undoSteps;
        std::vector<UndoRedoItem> redoSteps;
        bool isCurrentSaved = true;
        // Undo steps from the start of the history to the saved state when
        // that is not the current one; -1 when no step leads back to it.
        std::ptrdiff_t savedStep = -1;
    };

    // Empties both stacks; the saved flag stays as it is.
    void clear();

    // Records a change from oldDocument to the document of the given record.
    void createUndo(pdf::PDFModifiedDocument document, pdf::PDFDocumentPointer oldDocument);

    void setMaximumSteps(size_t undoSteps, size_t redoSteps);

    // Undo and redo to and from the saved state change this; changes and the
    // loss of the steps that lead back to the saved state leave it false.
    bool isCurrentSaved() const { return m_savedStep == std::ptrdiff_t(m_undoSteps.size()); }
    // True: the current state is the saved one. False: it is not (a saved
    // state elsewhere in the history stays where it is).
    void setIsCurrentSaved(bool isCurrentSaved);

    bool isUndoEmpty() const { return m_undoSteps.empty(); }
    bool isRedoEmpty() const { return m_redoSteps.empty(); }

    size_t getUndoStepCount() const { return m_undoSteps.size(); }
    size_t getRedoStepCount() const { return m_redoSteps.size(); }
    size_t getMaximumUndoSteps() const { return m_maximumUndoSteps; }
    size_t getMaximumRedoSteps() const { return m_maximumRedoSteps; }

    // Moves the whole history out; the manager is left empty and saved.
    State takeState();

    // Installs a history as it was taken; the limits are applied by the next change.
    void restoreState(State state);

public slots:
    void doUndo();
    void doRedo();

signals:
    void undoRedoStateChanged();
    void documentChangeRequest(pdf::PDFModifiedDocument document);

private:
    void clampUndoRedoSteps();

    size_t m_maximumUndoSteps = 0;
    size_t m_maximumRedoSteps = 0;
    std::vector<UndoRedoItem> m_undoSteps;
    std::vector<UndoRedoItem> m_redoSteps;
    // Undo steps from the start of the history to the saved state; -1: unreachable.
    std::ptrdiff_t m_savedStep = 0;
};

}   // namespace pdfviewer
