// SPDX-License-Identifier: AGPL-3.0-or-later
// Finding the entries of a menu by their text, for the tests that choose them.
#pragma once

#include <QtWidgets/QMenu>

namespace tarntest
{

inline QAction* findMenuAction(const QMenu* menu, const QString& text)
{
    for (QAction* action : menu->actions())
    {
        if (action->text() == text)
        {
            return action;
        }
    }
    return nullptr;
}

}   // namespace tarntest
