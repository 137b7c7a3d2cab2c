// SPDX-License-Identifier: AGPL-3.0-or-later
// The comments of a document as the comments panel lists them: per page, in reading order, with replies and review states.
#pragma once

#include "pdfannotation.h"
#include "pdfdocument.h"
#include "pdfglobal.h"

#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtGui/QColor>

#include <vector>

namespace pdfviewer
{

// One comment or one reply.
struct PDFTarnCommentItem
{
    pdf::PDFObjectReference reference;
    pdf::PDFInteger pageIndex = -1;
    pdf::AnnotationType type = pdf::AnnotationType::Invalid;
    QString author;
    QString contents;
    QString typeName;
    // /M when valid, else /CreationDate; may be invalid.
    QDateTime date;
    QColor color;
    // Empty for no state, and always for replies.
    QString reviewState;
    bool locked = false;
    // Replies of replies too, flattened and sorted by date; empty inside a reply.
    std::vector<PDFTarnCommentItem> replies;
};

class PDFTarnCommentsModel
{
public:
    // Pages in order; on each page the comments from the top down, at equal
    // height from left to right. A reply belongs to the comment its /IRT chain
    // leads to on the same page; replies without one are left out.
    static std::vector<PDFTarnCommentItem> build(const pdf::PDFDocument* document);
    // Comments plus their replies.
    static size_t count(const std::vector<PDFTarnCommentItem>& items);
    static QString getTypeName(pdf::AnnotationType type);
    // Searches author, text, type name and state, and the replies' authors and texts.
    static bool matches(const PDFTarnCommentItem& item, const QString& query);
};

}   // namespace pdfviewer
