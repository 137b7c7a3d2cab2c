// SPDX-License-Identifier: AGPL-3.0-or-later
// Fixtures shared by the page operation tests: documents of N pages whose
// pages say "Page 1" .. "Page N", written without our writer, and reading
// the result back through the oracle tools.
#pragma once

#include "pdfdocument.h"
#include "pdfdocumentreader.h"
#include "pdfdocumentwriter.h"
#include "testutils.h"

#include <QtCore/QDir>
#include <QtCore/QMap>
#include <QtCore/QStringList>
#include <QtTest/QtTest>

namespace pagefixtures
{

// Object numbers of the fixture: 1 catalog, 2 page tree root, 3 inner page
// tree node, 4 font, then page k (0-based) and its contents, then the extra
// objects in the order given.
inline int pageObject(int index) { return 5 + 2 * index; }
inline QByteArray pageRef(int index) { return QByteArray::number(pageObject(index)) + " 0 R"; }
inline int extraObject(int pageCount, int index) { return 5 + 2 * pageCount + index; }

struct Fixture
{
    int pageCount = 3;
    // Entries added to a page's dictionary, by page index.
    QMap<int, QByteArray> pageEntries;
    // Entries added to the catalog, the inner page tree node and the root.
    QByteArray catalogEntries;
    QByteArray innerNodeEntries;
    QByteArray rootEntries = "/MediaBox [0 0 612 792]";
    QList<QByteArray> extraObjects;
    // Text shown on page k is prefix + (k + 1).
    QByteArray textPrefix = "Page ";
};

inline QByteArray buildFixture(const Fixture& fixture)
{
    QList<QByteArray> bodies;
    bodies << "<< /Type /Catalog /Pages 2 0 R " + fixture.catalogEntries + " >>";
    bodies << "<< /Type /Pages /Kids [3 0 R] /Count " + QByteArray::number(fixture.pageCount) + " " + fixture.rootEntries +
                  " /Resources << /Font << /F1 4 0 R >> >> >>";
    QByteArray kids;
    for (int i = 0; i < fixture.pageCount; ++i)
    {
        kids += pageRef(i) + " ";
    }
    bodies << "<< /Type /Pages /Parent 2 0 R /Kids [" + kids + "] /Count " + QByteArray::number(fixture.pageCount) + " " +
                  fixture.innerNodeEntries + " >>";
    bodies << "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";
    for (int i = 0; i < fixture.pageCount; ++i)
    {
        const QByteArray content = "BT /F1 24 Tf 72 720 Td (" + fixture.textPrefix + QByteArray::number(i + 1) + ") Tj ET";
        bodies << "<< /Type /Page /Parent 3 0 R /Contents " + QByteArray::number(pageObject(i) + 1) + " 0 R " + fixture.pageEntries.value(i) + " >>";
        bodies << "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream";
    }
    bodies << fixture.extraObjects;
    return tarntest::buildPdf(bodies);
}

inline pdf::PDFDocument readBuffer(const QByteArray& data, const QString& password = QString())
{
    pdf::PDFDocumentReader reader(
        nullptr,
        [password](bool* ok) {
            *ok = !password.isNull();
            return password;
        },
        true, false);
    pdf::PDFDocument document = reader.readFromBuffer(data);
    if (!reader.isSuccessfull())
    {
        qWarning() << "reading failed:" << reader.getErrorMessage();
    }
    return document;
}

inline pdf::PDFDocument makeDocument(int pageCount, const QString& prefix = QStringLiteral("Page "))
{
    Fixture fixture;
    fixture.pageCount = pageCount;
    fixture.textPrefix = prefix.toLatin1();
    return readBuffer(buildFixture(fixture));
}

inline QString scratchFile(const QString& name)
{
    const QString folder = tarntest::makeScratchDir(QStringLiteral("pageops"));
    return QDir(folder).filePath(name + QStringLiteral(".pdf"));
}

// Writes the document, checks it with qpdf and returns the path ("" on failure).
inline QString writeChecked(const pdf::PDFDocument& document, const QString& name)
{
    const QString path = scratchFile(name);
    pdf::PDFDocumentWriter writer;
    const pdf::PDFOperationResult result = writer.write(path, &document, false);
    if (!result)
    {
        qWarning() << "writing failed:" << result.getErrorMessage();
        return QString();
    }
    QString output;
    if (!tarntest::qpdfCheck(path, &output))
    {
        qWarning() << "qpdf --check failed:" << output;
        return QString();
    }
    return path;
}

// Page count as qpdf sees it.
inline int qpdfPageCount(const QString& path)
{
    const tarntest::ProcessResult result = tarntest::runProcess(QStringLiteral("qpdf"), { QStringLiteral("--show-npages"), path });
    bool ok = false;
    const int count = result.standardOutput.trimmed().toInt(&ok);
    return ok ? count : -1;
}

// The text of each page as pdftotext sees it, trimmed ("" for a blank page).
inline QStringList pageTexts(const QString& path)
{
    QStringList texts;
    const int count = qpdfPageCount(path);
    for (int page = 1; page <= count; ++page)
    {
        const QString number = QString::number(page);
        const tarntest::ProcessResult result =
            tarntest::runProcess(QStringLiteral("pdftotext"), { QStringLiteral("-f"), number, QStringLiteral("-l"), number, path, QStringLiteral("-") });
        texts << QString::fromUtf8(result.standardOutput).trimmed();
    }
    return texts;
}

// "Page 3,Page 1,..." from 1-based page numbers.
inline QStringList expectedTexts(const QList<int>& numbers, const QString& prefix = QStringLiteral("Page "))
{
    QStringList texts;
    for (int number : numbers)
    {
        texts << (number == 0 ? QString() : prefix + QString::number(number));
    }
    return texts;
}

inline bool toolsAvailable()
{
    return tarntest::hasProgram(QStringLiteral("qpdf")) && tarntest::hasProgram(QStringLiteral("pdftotext"));
}

}   // namespace pagefixtures
