// SPDX-License-Identifier: AGPL-3.0-or-later
// tarn-engine-check: reads PDF files with the engine and prints what it found;
// with --write it also writes each document again.
#include "pdfdocumentreader.h"
#include "pdfdocumentwriter.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtCore/QTextStream>

#include <cstdio>

// Returns 0 when all files were handled, 1 when at least one could not be read or written, and 2
// when no file was named. A failing file does not stop the ones after it.
int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    QStringList arguments = application.arguments().mid(1);
    QTextStream out(stdout);
    QTextStream err(stderr);

    QString writeFolder;
    QString password;
    QStringList files;
    for (int i = 0; i < arguments.size(); ++i)
    {
        // ++i consumes the value, so it is not taken for a file as well. An option in last place
        // has no value and falls through to the file list.
        if (arguments[i] == QLatin1String("--write") && i + 1 < arguments.size())
            writeFolder = arguments[++i];
        else if (arguments[i] == QLatin1String("--password") && i + 1 < arguments.size())
            password = arguments[++i];
        else if (arguments[i] == QLatin1String("--help") || arguments[i] == QLatin1String("-h"))
        {
            out << "Usage: tarn-engine-check [--password PASSWORD] [--write FOLDER] FILE...\n";
            return 0;
        }
        else
            files << arguments[i];
    }
    if (files.isEmpty())
    {
        err << "Usage: tarn-engine-check [--password PASSWORD] [--write FOLDER] FILE...\n";
        return 2;
    }

    int status = 0;
    for (const QString& file : files)
    {
        // The reader can ask again after a wrong password. The given password is offered once per
        // file; a second call, or an empty password, sets ok to false and ends the questions
        // instead of repeating the same answer.
        bool asked = false;
        auto callback = [&](bool* ok) {
            *ok = !asked && !password.isEmpty();
            asked = true;
            return password;
        };
        pdf::PDFDocumentReader reader(nullptr, callback, true, false);
        const pdf::PDFDocument document = reader.readFromFile(file);
        if (reader.getReadingResult() != pdf::PDFDocumentReader::Result::OK)
        {
            // A read that was given up carries no message, so a word is supplied for it.
            err << file << ": " << (reader.getErrorMessage().isEmpty() ? QStringLiteral("cancelled") : reader.getErrorMessage()) << "\n";
            status = 1;
            continue;
        }
        // The handler can be null, so it is tested before isEncrypted() is called.
        const pdf::PDFSecurityHandler* handler = document.getStorage().getSecurityHandler();
        out << file << ": PDF " << document.getVersion() << ", " << document.getCatalog()->getPageCount() << " pages, "
            << (handler && handler->isEncrypted() ? "encrypted" : "not encrypted") << "\n";
        for (const QString& warning : reader.getWarnings())
            out << "  warning: " << warning << "\n";
        if (!writeFolder.isEmpty())
        {
            pdf::PDFDocumentWriter writer;
            // Only the file name is kept, so inputs of the same name from different folders share
            // one target.
            const QString target = writeFolder + QLatin1Char('/') + QFileInfo(file).fileName();
            const pdf::PDFOperationResult result = writer.write(target, &document, true);
            if (!result)
            {
                err << target << ": " << result.getErrorMessage() << "\n";
                status = 1;
            }
            else
                out << "  written to " << target << "\n";
        }
    }
    return status;
}
