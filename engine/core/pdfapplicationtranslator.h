// SPDX-License-Identifier: AGPL-3.0-or-later
// The user-interface language of the application: chosen in the settings,
// installed into the application at start.
#pragma once

#include "pdfglobal.h"

#include <QtCore/QLocale>

#include <memory>

class QSettings;
class QTranslator;

namespace pdf
{

class VANTORCORE_EXPORT PDFApplicationTranslator
{
public:
    // Stored as integers; the order must never change.
    enum ELanguage : int
    {
        E_LANGUAGE_AUTOMATIC_SELECTION = 0,
        E_LANGUAGE_ENGLISH,
        E_LANGUAGE_CZECH,
        E_LANGUAGE_GERMAN,
        E_LANGUAGE_KOREAN,
        E_LANGUAGE_SPANISH,
        E_LANGUAGE_CHINESE_SIMPLIFIED,
        E_LANGUAGE_CHINESE_TRADITIONAL,
        E_LANGUAGE_FRENCH,
        E_LANGUAGE_TURKISH,
        E_LANGUAGE_RUSSIAN,
        E_LANGUAGE_LAST = E_LANGUAGE_RUSSIAN
    };

    PDFApplicationTranslator();
    ~PDFApplicationTranslator();

    PDFApplicationTranslator(const PDFApplicationTranslator&) = delete;
    PDFApplicationTranslator& operator=(const PDFApplicationTranslator&) = delete;

    // Reads the language from the application's settings store (INI format,
    // user scope, the application's organisation and name).
    void loadSettings();

    // Installs the translations of the chosen language into the application:
    // Qt's own and the program's (English, which holds the singular and
    // plural forms of texts with a count, for languages without their own).
    // Calling it again replaces the earlier installation.
    void installTranslator();

    // Removes what installTranslator installed (also done on destruction).
    void uninstallTranslator();

    ELanguage getLanguage() const { return m_language; }
    void setLanguage(ELanguage language) { m_language = language; }

    // True when installTranslator found and installed Qt's translations.
    bool isTranslatorInstalled() const;

    // True when installTranslator found and installed the program's translation.
    bool isProgramTranslationInstalled() const;

    // Where the program's translations are installed: share/pdf-tarn/translations
    // beside the folder of the program (bin/ in the build and installed trees).
    static QString getProgramTranslationsPath();

    // The locale whose translations the language asks for (the system's
    // locale for automatic selection).
    static QLocale getLocale(ELanguage language);

    // Group "Language", key "language". Unknown stored values read as
    // automatic selection.
    static ELanguage loadSettings(QSettings& settings);
    static void saveSettings(QSettings& settings, ELanguage language);

private:
    ELanguage m_language = E_LANGUAGE_AUTOMATIC_SELECTION;
    std::unique_ptr<QTranslator> m_translator;
    std::unique_ptr<QTranslator> m_programTranslator;
};

}   // namespace pdf
