// SPDX-License-Identifier: AGPL-3.0-or-later
// Finds a dialog's widget by its object name, warning when the form has none of that name.
#pragma once

#include <QtCore/QDebug>
#include <QtCore/QObject>
#include <QtCore/QString>

namespace tarntest
{

template<typename T>
T* child(const QObject& parent, const char* name)
{
    T* widget = parent.findChild<T*>(QString::fromLatin1(name));
    if (!widget)
    {
        qWarning() << "no widget" << name;
    }
    return widget;
}

}   // namespace tarntest
