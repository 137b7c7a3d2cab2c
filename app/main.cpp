// SPDX-License-Identifier: AGPL-3.0-or-later
// pdf-tarn: names the application, reads the command line, guards the start, applies the theme and shows the editor window.
#include "consolestart.h"
#include "developerscript.h"
#include "startupguard.h"

#include "controller/pdfprogramcontroller.h"
#include "controller/pdfviewersettings.h"
#include "speech/pdftarnnaturalspeech.h"
#include "windows/pdfeditormainwindow.h"
#include "windows/pdftarntheme.h"

#include "pdfapplicationtranslator.h"
#include "pdfsettings.h"
#include "pdfwidgetutils.h"

#include <QtCore/QCommandLineOption>
#include <QtCore/QCommandLineParser>
#include <QtCore/QTimer>
#include <QtGui/QIcon>
#include <QtWidgets/QApplication>

#include <optional>

int main(int argc, char* argv[])
{
    // Qt reads the audio backend choice once, so it must be in the
    // environment before anything of Qt starts.
    pdfviewer::PDFTarnNaturalSpeech::prepareAudioBackend();

    ignoreBrokenPipes();

    // Every settings store of the application is named by these two.
    QApplication::setOrganizationName(QStringLiteral("PDF Tarn"));
    QApplication::setApplicationName(QStringLiteral("PDF Tarn"));
    QApplication::setApplicationVersion(QStringLiteral("1.6.0.0"));
    QApplication::setApplicationDisplayName(QApplication::translate("Application", "PDF Tarn"));
    QApplication::setDesktopFileName(QStringLiteral("pdf-tarn"));

    const QCommandLineOption lightThemeOption(QStringLiteral("theme-light"), QApplication::translate("Application", "Use a light theme for the GUI."));
    const QCommandLineOption darkThemeOption(QStringLiteral("theme-dark"), QApplication::translate("Application", "Use a dark theme for the GUI."));
    const QCommandLineOption configPathOption = pdf::PDFSettings::getConfigPathOption();

    // Help, version and command-line errors end the process inside process(),
    // before the start-up guard touches the settings folder. Help and version
    // need no window: they are answered before the GUI application exists.
    QCommandLineParser parser;
    parser.setApplicationDescription(QApplication::applicationName());
    parser.addOption(lightThemeOption);
    parser.addOption(darkThemeOption);
    parser.addOption(configPathOption);
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("file"), QApplication::translate("Application", "The PDF file to open."), QString());
    if (asksOnlyForHelpOrVersion(parser, QStringList(argv, argv + argc)))
    {
        answerHelpOrVersion(parser, argc, argv);
    }

    QApplication::setAttribute(Qt::AA_CompressHighFrequencyEvents, true);
    std::optional<DisplayConnectionWatch> displayWatch(std::in_place);
    QApplication application(argc, argv);
    displayWatch.reset();

    parser.process(application);

    pdf::PDFSettings::applyCommandLineSettingsPath(parser);

    // Before anything reads the settings: a failed previous start moves them aside.
    StartupGuard startupGuard;

    pdf::PDFApplicationTranslator translator;
    translator.loadSettings();
    translator.installTranslator();

    const auto [lightRequested, darkRequested] = themeRequests(pdfviewer::PDFViewerSettings::getColorSchemeStatic(),
                                                               parser.isSet(lightThemeOption),
                                                               parser.isSet(darkThemeOption));
    pdf::PDFWidgetUtils::setDarkTheme(lightRequested, darkRequested);
    pdfviewer::PDFTarnTheme::apply();

    QApplication::setWindowIcon(QIcon(QStringLiteral(":/app-icon.svg")));

    pdfviewer::PDFEditorMainWindow mainWindow;
    mainWindow.show();

    // The start counts as completed a while after the window is up, or when
    // the user quits earlier; whichever comes second finds nothing to do.
    const QString markerPath = startupGuard.markerPath;
    QTimer::singleShot(STARTUP_COMPLETION_DELAY_MS, &mainWindow, [markerPath]() { removeStartupMarker(markerPath); });
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &application, [markerPath]() { removeStartupMarker(markerPath); }, Qt::DirectConnection);

    if (!startupGuard.backupPath.isEmpty())
    {
        const QString backupPath = startupGuard.backupPath;
        QTimer::singleShot(0, &mainWindow, [&mainWindow, backupPath]() { showFailedStartMessage(&mainWindow, backupPath); });
    }

    const QStringList positionalArguments = parser.positionalArguments();
    if (!positionalArguments.isEmpty())
    {
        mainWindow.getProgramController()->openDocument(positionalArguments.front());
    }

    startDeveloperScript(&mainWindow, markerPath);

    return application.exec();
}
