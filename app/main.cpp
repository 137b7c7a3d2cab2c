// pdf-tarn: until the editor window is built, the program reads the named
// documents with the engine and reports what it found.
#include "pdfdocumentreader.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("PDF Tarn"));
    QApplication::setApplicationName(QStringLiteral("PDF Tarn"));
    QApplication::setApplicationDisplayName(QStringLiteral("PDF Tarn"));

    const QStringList arguments = application.arguments().mid(1);
    QString text = QObject::tr("PDF Tarn is being built. The engine is ready to read documents.");
    if (!arguments.isEmpty())
    {
        pdf::PDFDocumentReader reader(nullptr, [](bool* ok) { *ok = false; return QString(); }, true, false);
        const pdf::PDFDocument document = reader.readFromFile(arguments.front());
        if (reader.getReadingResult() == pdf::PDFDocumentReader::Result::OK)
            text = QObject::tr("Document '%1' was successfully loaded! It has %2 pages.").arg(arguments.front()).arg(document.getCatalog()->getPageCount());
        else
            text = QObject::tr("Document read error: %1").arg(reader.getErrorMessage());
    }
    QMessageBox::information(nullptr, QApplication::applicationDisplayName(), text);
    return 0;
}
