// SPDX-License-Identifier: AGPL-3.0-or-later
// Documents with an outline for the outline editing tests, written from
// object bodies: three pages and the tree A (A1, A2), B, C.
#pragma once

#include "testutils.h"

#include <QtCore/QAbstractItemModel>
#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QStringList>

namespace outlinefixture
{

// Pages are objects 3, 5 and 7. A, A1 and B link with an XYZ zoom, A2 fits
// page 3, C opens a URI. Named destinations "a" and "b".
// With cyclic, C's /Next leads back to A; with untitled, B has no /Title.
// The first page shows firstPageText (in small type) when it is given.
inline QByteArray outlineDocument(bool cyclic = false, bool untitled = false, const QByteArray& firstPageText = QByteArray())
{
    QList<QByteArray> bodies;
    bodies << "<< /Type /Catalog /Pages 2 0 R /Outlines 9 0 R /Dests << /a [3 0 R /Fit] /b [5 0 R /FitH 700] >> >>";
    bodies << "<< /Type /Pages /Kids [3 0 R 5 0 R 7 0 R] /Count 3 >>";
    for (int i = 0; i < 3; ++i)
    {
        QByteArray content = "BT /F1 24 Tf 72 720 Td (Page " + QByteArray::number(i + 1) + ") Tj ET";
        if (i == 0 && !firstPageText.isEmpty())
        {
            content = "BT /F1 3 Tf 20 600 Td (" + firstPageText + ") Tj ET";
        }
        bodies << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 15 0 R >> >> /Contents " +
                      QByteArray::number(4 + 2 * i) + " 0 R >>";
        bodies << "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream";
    }
    bodies << "<< /Type /Outlines /First 10 0 R /Last 14 0 R /Count 5 >>";                                             // 9
    bodies << "<< /Title (A) /Parent 9 0 R /Next 13 0 R /First 11 0 R /Last 12 0 R /Count 2 /Dest [3 0 R /XYZ 0 792 2] >>"; // 10
    bodies << "<< /Title (A1) /Parent 10 0 R /Next 12 0 R /Dest [5 0 R /XYZ 0 700 1.5] >>";                              // 11
    bodies << "<< /Title (A2) /Parent 10 0 R /Prev 11 0 R /Dest [7 0 R /Fit] >>";                                        // 12
    bodies << QByteArray("<< ") + (untitled ? "" : "/Title (B) ") + "/Parent 9 0 R /Prev 10 0 R /Next 14 0 R /Dest [5 0 R /XYZ 10 500 3] >>"; // 13
    bodies << QByteArray("<< /Title (C) /Parent 9 0 R /Prev 13 0 R ") + (cyclic ? "/Next 10 0 R " : "") +
                  "/A << /S /URI /URI (https://example.org/) >> >>";                                                     // 14
    bodies << "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";                                                 // 15
    return tarntest::buildPdf(bodies);
}

// A tree model as text: titles in depth-first order, children in parentheses,
// e.g. "A(A1,A2),B,C".
inline QString treeText(const QAbstractItemModel* model, const QModelIndex& parent = QModelIndex())
{
    QStringList items;
    for (int row = 0; row < model->rowCount(parent); ++row)
    {
        const QModelIndex index = model->index(row, 0, parent);
        QString text = index.data().toString();
        if (model->rowCount(index) > 0)
        {
            text += "(" + treeText(model, index) + ")";
        }
        items << text;
    }
    return items.join(",");
}

}   // namespace outlinefixture
