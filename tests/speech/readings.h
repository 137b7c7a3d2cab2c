// SPDX-License-Identifier: AGPL-3.0-or-later
// Sentences of real manuals and the words the voice is to say for them, shared by the tests of the
// readings and of the developer program that prints them.
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>

namespace speechtest
{

struct Reading
{
    const char* name;
    QString text;
    QString words;
};

inline QList<Reading> readings()
{
    return {
        { "year before a comma", "In the fall of 1993, much of it changed.", "In the fall of nineteen ninety-three, much of it changed." },
        { "year before a full stop", "It appeared in 2005.", "It appeared in two thousand five." },
        { "thousands", "It has 1,990 pages.", "It has one thousand nine hundred ninety pages." },
        { "page range", "See pp. 1-10 for details.", "See pages one to ten for details." },
        { "range with an en dash", QString::fromUtf8("Chapters 3\u20135 cover it."), "Chapters three to five cover it." },
        { "minus before a lone number", "The offset is -7 points.", "The offset is minus seven points." },
        { "ISO date", "Released on 2020-05-19.", "Released on May nineteenth twenty twenty." },
        { "leading zeros", "Code 0031 is reserved.", "Code zero zero three one is reserved." },
        { "i.e. inside a sentence", "Use a driver, i.e. a program.", "Use a driver, that is a program." },
        { "e.g. inside a sentence", "Some formats, e.g. PNG, are lossless.", "Some formats, for example PNG, are lossless." },
        { "title", "Dr. Knuth wrote it.", "doctor Knuth wrote it." },
        { "etc. inside a sentence", "Lines, arcs, etc. are drawn.", "Lines, arcs, et cetera are drawn." },
        { "web address", "Get it from http://www.ctan.org/.", "Get it from H T T P colon slash slash W W W dot ctan dot org slash." },
        { "e-mail address", "Write to a.writer@example.edu.", "Write to a dot writer at example dot edu." },
        { "clock time", "Meet at 9:05.", "Meet at nine oh five." },
        // Last: without a full stop of its own, a line of a table of contents runs on into the next.
        { "dot leaders", "Colors. . . . . . . . . . 26", "Colors twenty-six" },
    };
}

}   // namespace speechtest
