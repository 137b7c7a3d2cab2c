// SPDX-License-Identifier: AGPL-3.0-or-later
// Whole-document undo and redo.
#include "pdfundoredomanager.h"

#include <iterator>

namespace pdfviewer
{

// Keeps the history as two stacks around the current state: the back of the undo steps is the next
// change to undo, the front of the redo steps the next to redo. A recorded change clears the redo
// steps, while undo and redo move one step across and ask through documentChangeRequest for the
// document to be swapped. The saved state is kept as a position counted in undo steps, so all
// changes to the stacks must keep m_savedStep in line.
PDFUndoRedoManager::PDFUndoRedoManager(QObject* parent)
    : QObject(parent)
{
}

PDFUndoRedoManager::~PDFUndoRedoManager() = default;

void PDFUndoRedoManager::clear()
{
    if (m_undoSteps.empty() && m_redoSteps.empty())
    {
        return;
    }

    // Must be asked before the stacks are emptied, because the answer compares m_savedStep with
    // the size of the undo stack.
    const bool isSaved = isCurrentSaved();
    m_undoSteps.clear();
    m_redoSteps.clear();
    m_savedStep = isSaved ? 0 : -1;
    emit undoRedoStateChanged();
}

void PDFUndoRedoManager::setIsCurrentSaved(bool isCurrentSaved)
{
    if (isCurrentSaved)
    {
        m_savedStep = std::ptrdiff_t(m_undoSteps.size());
    }
    else if (this->isCurrentSaved())
    {
        m_savedStep = -1;
    }
}

void PDFUndoRedoManager::createUndo(pdf::PDFModifiedDocument document, pdf::PDFDocumentPointer oldDocument)
{
    // A saved state among the redo steps goes with them.
    if (m_savedStep > std::ptrdiff_t(m_undoSteps.size()))
    {
        // With 2 undo steps and a saved position of 3, the saved state was one redo ahead. The new
        // change also becomes step 3, so the old position would wrongly mark it as saved.
        m_savedStep = -1;
    }
    m_undoSteps.push_back(UndoRedoItem{ std::move(oldDocument), document.getDocumentPointer(), uint32_t(document.getFlags().toInt()) });
    m_redoSteps.clear();
    clampUndoRedoSteps();
    emit undoRedoStateChanged();
}

void PDFUndoRedoManager::doUndo()
{
    if (m_undoSteps.empty())
    {
        return;
    }

    UndoRedoItem item = std::move(m_undoSteps.back());
    m_undoSteps.pop_back();
    m_redoSteps.insert(m_redoSteps.begin(), item);
    clampUndoRedoSteps();
    emit undoRedoStateChanged();
    // Emitted last, when both stacks already show the state after the undo.
    emit documentChangeRequest(pdf::PDFModifiedDocument(item.oldDocument, nullptr, item.flags));
}

void PDFUndoRedoManager::doRedo()
{
    if (m_redoSteps.empty())
    {
        return;
    }

    UndoRedoItem item = std::move(m_redoSteps.front());
    m_redoSteps.erase(m_redoSteps.begin());
    m_undoSteps.push_back(item);
    clampUndoRedoSteps();
    emit undoRedoStateChanged();
    emit documentChangeRequest(pdf::PDFModifiedDocument(item.newDocument, nullptr, item.flags));
}

void PDFUndoRedoManager::setMaximumSteps(size_t undoSteps, size_t redoSteps)
{
    if (m_maximumUndoSteps == undoSteps && m_maximumRedoSteps == redoSteps)
    {
        return;
    }

    m_maximumUndoSteps = undoSteps;
    m_maximumRedoSteps = redoSteps;
    clampUndoRedoSteps();
    emit undoRedoStateChanged();
}

PDFUndoRedoManager::State PDFUndoRedoManager::takeState()
{
    State state;
    state.isCurrentSaved = isCurrentSaved();
    state.savedStep = m_savedStep;
    state.undoSteps = std::move(m_undoSteps);
    state.redoSteps = std::move(m_redoSteps);

    // A moved-from vector is only guaranteed to be valid, not empty.
    m_undoSteps.clear();
    m_redoSteps.clear();
    m_savedStep = 0;
    emit undoRedoStateChanged();
    return state;
}

void PDFUndoRedoManager::restoreState(State state)
{
    m_undoSteps = std::move(state.undoSteps);
    m_redoSteps = std::move(state.redoSteps);
    const std::ptrdiff_t current = std::ptrdiff_t(m_undoSteps.size());
    const std::ptrdiff_t last = current + std::ptrdiff_t(m_redoSteps.size());
    if (state.isCurrentSaved)
    {
        m_savedStep = current;
    }
    else
    {
        // A saved position equal to the current one contradicts the flag and would make
        // isCurrentSaved true, so it becomes -1, as does one beyond the last redo step.
        m_savedStep = (state.savedStep >= 0 && state.savedStep <= last && state.savedStep != current) ? state.savedStep : -1;
    }
    emit undoRedoStateChanged();
}

void PDFUndoRedoManager::clampUndoRedoSteps()
{
    // The oldest undo steps sit at the front, the redo steps farthest from being redone at the back.
    // The saved state is lost with the steps that led back to it.
    if (m_undoSteps.size() > m_maximumUndoSteps)
    {
        const auto excess = std::ptrdiff_t(m_undoSteps.size() - m_maximumUndoSteps);
        m_undoSteps.erase(m_undoSteps.begin(), std::next(m_undoSteps.begin(), excess));
        // Positions count from the front, so they shift with the erased steps: dropping 2 turns
        // position 3 into 1, while position 1 is lost and becomes -1.
        m_savedStep = m_savedStep >= excess ? m_savedStep - excess : -1;
    }

    if (m_redoSteps.size() > m_maximumRedoSteps)
    {
        m_redoSteps.resize(m_maximumRedoSteps);
        if (m_savedStep > std::ptrdiff_t(m_undoSteps.size() + m_redoSteps.size()))
        {
            m_savedStep = -1;
        }
    }
}

}   // namespace pdfviewer
