// SPDX-License-Identifier: AGPL-3.0-or-later
// The user-interface language of the application.
#include "pdfapplicationtranslator.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QLibraryInfo>
#include <QtCore/QSettings>
#include <QtCore/QTranslator>

namespace pdf
{

PDFApplicationTranslator::PDFApplicationTranslator() = default;

PDFApplicationTranslator::~PDFApplicationTranslator()
{
    uninstallTranslator();
}

void PDFApplicationTranslator::loadSettings()
{
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, QCoreApplication::organizationName(), QCoreApplication::applicationName());
    m_language = loadSettings(settings);
}

void PDFApplicationTranslator::installTranslator()
{
    uninstallTranslator();

    // Without an application object there is nothing to install into.
    if (!QCoreApplication::instance())
    {
        return;
    }

    // The program's texts: its translation for the language, else English,
    // which gives the texts that count something their singular and plural.
    const QLocale locale = getLocale(m_language);
    auto programTranslator = std::make_unique<QTranslator>();
    const QString folder = getProgramTranslationsPath();
    if ((programTranslator->load(locale, QStringLiteral("pdftarn"), QStringLiteral("_"), folder) ||
         programTranslator->load(QStringLiteral("pdftarn_en"), folder)) &&
        QCoreApplication::installTranslator(programTranslator.get()))
    {
        m_programTranslator = std::move(programTranslator);
    }

    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    {
        return;
    }
    if (!QCoreApplication::installTranslator(translator.get()))
    {
        return;
    }
    m_translator = std::move(translator);
}

void PDFApplicationTranslator::uninstallTranslator()
{
    for (std::unique_ptr<QTranslator>* installed : { &m_translator, &m_programTranslator })
    {
        if (*installed)
        {
            if (QCoreApplication::instance())
            {
                QCoreApplication::removeTranslator(installed->get());
            }
            installed->reset();
        }
    }
}

bool PDFApplicationTranslator::isTranslatorInstalled() const
{
    return m_translator != nullptr;
}

bool PDFApplicationTranslator::isProgramTranslationInstalled() const
{
    return m_programTranslator != nullptr;
}

QString PDFApplicationTranslator::getProgramTranslationsPath()
{
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../share/pdf-tarn/translations"));
}

QLocale PDFApplicationTranslator::getLocale(ELanguage language)
{
    switch (language)
    {
        case E_LANGUAGE_ENGLISH:
            return QLocale(QLocale::English, QLocale::UnitedStates);
        case E_LANGUAGE_CZECH:
            return QLocale(QLocale::Czech, QLocale::Czechia);
        case E_LANGUAGE_GERMAN:
            return QLocale(QLocale::German, QLocale::Germany);
        case E_LANGUAGE_KOREAN:
            return QLocale(QLocale::Korean, QLocale::SouthKorea);
        case E_LANGUAGE_SPANISH:
            return QLocale(QLocale::Spanish, QLocale::Spain);
        case E_LANGUAGE_CHINESE_SIMPLIFIED:
            return QLocale(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China);
        case E_LANGUAGE_CHINESE_TRADITIONAL:
            return QLocale(QLocale::Chinese, QLocale::TraditionalChineseScript, QLocale::Taiwan);
        case E_LANGUAGE_FRENCH:
            return QLocale(QLocale::French, QLocale::France);
        case E_LANGUAGE_TURKISH:
            return QLocale(QLocale::Turkish, QLocale::Turkey);
        case E_LANGUAGE_RUSSIAN:
            return QLocale(QLocale::Russian, QLocale::Russia);
        case E_LANGUAGE_AUTOMATIC_SELECTION:
            break;
    }
    return QLocale::system();
}

PDFApplicationTranslator::ELanguage PDFApplicationTranslator::loadSettings(QSettings& settings)
{
    settings.beginGroup(QStringLiteral("Language"));
    bool ok = false;
    const int value = settings.value(QStringLiteral("language"), int(E_LANGUAGE_AUTOMATIC_SELECTION)).toInt(&ok);
    settings.endGroup();

    if (!ok || value < E_LANGUAGE_AUTOMATIC_SELECTION || value > E_LANGUAGE_LAST)
    {
        return E_LANGUAGE_AUTOMATIC_SELECTION;
    }
    return static_cast<ELanguage>(value);
}

void PDFApplicationTranslator::saveSettings(QSettings& settings, ELanguage language)
{
    settings.beginGroup(QStringLiteral("Language"));
    settings.setValue(QStringLiteral("language"), int(language));
    settings.endGroup();
}

}   // namespace pdf
