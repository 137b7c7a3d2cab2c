// SPDX-License-Identifier: AGPL-3.0-or-later
// Fixture documents and a ready PDF view for the widget tests. Documents are
// written here byte by byte, so the tests never depend on our own writer.
#pragma once

#include "pdfcms.h"
#include "pdfdocumentreader.h"
#include "pdfdrawwidget.h"
#include "pdfoptionalcontent.h"

#include "testutils.h"

#include <QtCore/QList>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtTest/QTest>

#include <memory>

namespace widgetfixtures
{

using tarntest::buildPdf;

inline QByteArray streamObject(const QByteArray& data)
{
    return "<< /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

struct FixturePage
{
    FixturePage(QByteArray content, QByteArray mediaBox = "0 0 595 842", int rotate = 0, QByteArray extraEntries = QByteArray())
        : content(std::move(content)), mediaBox(std::move(mediaBox)), rotate(rotate), extraEntries(std::move(extraEntries))
    {
    }

    QByteArray content;
    QByteArray mediaBox;
    int rotate = 0;
    QByteArray extraEntries;   // further page dictionary entries (annotations...)
};

// Pages with a Helvetica font F1; object numbers: 1 catalog, 2 pages, 3 font,
// then page, content for each page (page k is object 4 + 2k).
inline QByteArray buildDocument(const QList<FixturePage>& pages, const QList<QByteArray>& extraObjects = {}, const QByteArray& catalogEntries = QByteArray())
{
    QList<QByteArray> bodies;
    QByteArray kids;
    for (qsizetype i = 0; i < pages.size(); ++i)
    {
        kids += QByteArray::number(4 + 2 * i) + " 0 R ";
    }
    bodies << "<< /Type /Catalog /Pages 2 0 R " + catalogEntries + ">>";
    bodies << "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages.size()) + " >>";
    bodies << "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";
    for (const FixturePage& page : pages)
    {
        const qsizetype contentNumber = bodies.size() + 2;
        bodies << "<< /Type /Page /Parent 2 0 R /MediaBox [" + page.mediaBox + "] /Rotate " + QByteArray::number(page.rotate) +
                      " /Resources << /Font << /F1 3 0 R >> >> /Contents " + QByteArray::number(contentNumber) + " 0 R " + page.extraEntries + ">>";
        bodies << streamObject(page.content);
    }
    bodies << extraObjects;
    return buildPdf(bodies);
}

// The text page of most tests: a heading "Page N" and one sentence.
inline QByteArray textPage(int pageNumber)
{
    return "BT /F1 24 Tf 72 760 Td (Page " + QByteArray::number(pageNumber) + ") Tj ET\n"
           "BT /F1 12 Tf 72 700 Td (The quick brown fox jumps over the lazy dog) Tj ET\n"
           "0 0 1 rg 72 400 200 150 re f\n";
}

inline QByteArray textDocument(int pageCount)
{
    QList<FixturePage> pages;
    for (int i = 0; i < pageCount; ++i)
    {
        pages << FixturePage{ textPage(i + 1) };
    }
    return buildDocument(pages);
}

inline pdf::PDFDocumentPointer readDocument(const QByteArray& bytes)
{
    pdf::PDFDocumentReader reader(nullptr, [](bool* ok) { *ok = false; return QString(); }, true, false);
    pdf::PDFDocument document = reader.readFromBuffer(bytes);
    if (!reader.isSuccessfull())
    {
        qWarning() << "reading failed:" << reader.getErrorMessage();
        return nullptr;
    }
    return pdf::PDFDocumentPointer(new pdf::PDFDocument(std::move(document)));
}

// A shown PDF widget of a given size with a document.
struct View
{
    explicit View(const QByteArray& bytes, QSize size = QSize(800, 600))
    {
        document = readDocument(bytes);
        widget = std::make_unique<pdf::PDFWidget>(&cmsManager, pdf::RendererEngine::Blend2D_Parallel, nullptr);
        widget->resize(size);
        widget->show();
        if (!QTest::qWaitForWindowExposed(widget.get()))
        {
            qWarning("the PDF widget was not exposed");
        }
        if (document)
        {
            activity = std::make_unique<pdf::PDFOptionalContentActivity>(document.data(), pdf::OCUsage::View);
            widget->setDocument(pdf::PDFModifiedDocument(document, activity.get(), pdf::PDFModifiedDocument::Reset));
        }
    }

    pdf::PDFDrawWidgetProxy* proxy() const { return widget->getDrawWidgetProxy(); }
    pdf::PDFDrawWidget* drawWidget() const { return widget->getDrawWidget(); }
    pdf::PDFModifiedDocument modified() const { return pdf::PDFModifiedDocument(document, activity.get(), pdf::PDFModifiedDocument::Reset); }

    // Waits until the shown pages have images at the current zoom.
    bool waitForRendering(int timeoutMs = 20000) const
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs)
        {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            bool ready = proxy()->isRenderingIdle();
            for (pdf::PDFInteger page : drawWidget()->getCurrentPages())
            {
                ready = ready && proxy()->hasCurrentImage(page);
            }
            if (ready && !drawWidget()->getCurrentPages().empty())
            {
                return true;
            }
            QTest::qWait(10);
        }
        return false;
    }

    pdf::PDFCMSManager cmsManager;
    pdf::PDFDocumentPointer document;
    std::unique_ptr<pdf::PDFOptionalContentActivity> activity;
    std::unique_ptr<pdf::PDFWidget> widget;
};

// A left-button mouse event (a move carries no button) sent straight to the widget.
inline void sendMouse(QWidget* widget, QEvent::Type type, QPointF position, Qt::MouseButtons buttons)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, position, widget->mapToGlobal(position), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// Drags with the left button from one widget point to another.
inline void dragWidget(QWidget* widget, QPointF from, QPointF to)
{
    sendMouse(widget, QEvent::MouseButtonPress, from, Qt::LeftButton);
    sendMouse(widget, QEvent::MouseMove, (from + to) / 2, Qt::LeftButton);
    sendMouse(widget, QEvent::MouseMove, to, Qt::LeftButton);
    sendMouse(widget, QEvent::MouseButtonRelease, to, Qt::NoButton);
}

// Drags across the page from one page point to another.
inline void drag(View& view, pdf::PDFInteger pageIndex, QPointF from, QPointF to)
{
    const QTransform matrix = view.proxy()->getPagePointToWidgetMatrix(pageIndex);
    dragWidget(view.drawWidget(), matrix.map(from), matrix.map(to));
}

}   // namespace widgetfixtures
