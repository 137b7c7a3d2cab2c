// SPDX-License-Identifier: AGPL-3.0-or-later
// A plug-in for the tests of the plug-in host: it records what the host calls.
//
// The build gives each library made of this file a word (TEST_PLUGIN_WORD,
// which names its menu and actions), a kind (TEST_PLUGIN_KIND) and its own
// metadata. Kinds: 0 a menu of two actions and a tool bar in the Tools menu;
// 1 a menu of one action in the Edit menu, no tool bar; 2 tool-bar actions
// only, no menu actions.
// The test reads and sets dynamic properties on the plug-in object:
// "testCalls" (the host's calls in order), "testPending" (unwritten changes),
// "testWriteResult" (what writing them returns), "testHost" (what the host
// interface answered when an action was triggered).
#include "pdfplugin.h"

#include <QtCore/QVariant>
#include <QtCore/QVariantMap>
#include <QtGui/QAction>
#include <QtWidgets/QWidget>

#ifndef TEST_PLUGIN_WORD
#error "TEST_PLUGIN_WORD names the test plug-in"
#endif
#ifndef TEST_PLUGIN_KIND
#error "TEST_PLUGIN_KIND chooses its actions"
#endif

class TestPlugin : public pdf::PDFPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "VANTOR.TestPlugin" FILE "testplugin.json")

public:
    TestPlugin()
    {
        setProperty("testPending", false);
        setProperty("testWriteResult", true);
    }

    // The first call of every wiring: a later window of the same process
    // wires the same object again, and its record starts anew.
    void setDataExchangeInterface(pdf::IPluginDataExchange* dataExchangeInterface) override
    {
        setProperty("testCalls", QStringList{ QStringLiteral("setDataExchangeInterface") });
        setProperty("testPending", false);
        setProperty("testWriteResult", true);
        setProperty("testHost", QVariant());
        PDFPlugin::setDataExchangeInterface(dataExchangeInterface);
    }

    void setWidget(pdf::PDFWidget* widget) override
    {
        record(QStringLiteral("setWidget"));
        PDFPlugin::setWidget(widget);
        if (m_first)
        {
            return;
        }
        const QString word = QStringLiteral(TEST_PLUGIN_WORD);
        m_first = makeAction(word + QStringLiteral("_First"));
        m_second = makeAction(word + QStringLiteral("_Second"));
    }

    void setCMSManager(pdf::PDFCMSManager* manager) override
    {
        record(QStringLiteral("setCMSManager"));
        PDFPlugin::setCMSManager(manager);
    }

    void setDocument(const pdf::PDFModifiedDocument& document) override
    {
        PDFPlugin::setDocument(document);
        record(getDocument() ? QStringLiteral("setDocument") : QStringLiteral("setDocument(none)"));
    }

    std::vector<QAction*> getActions() const override
    {
        switch (TEST_PLUGIN_KIND)
        {
            case 0:
                return { m_first, nullptr, m_second };
            case 1:
                return { m_first };
            default:
                return {};
        }
    }

    QString getPluginMenuName() const override { return QStringLiteral("&Menu ") + QStringLiteral(TEST_PLUGIN_WORD); }

    std::vector<QAction*> getToolbarActions() const override
    {
        switch (TEST_PLUGIN_KIND)
        {
            case 0:
                return { m_second, nullptr, m_first };
            case 2:
                return { m_first };
            default:
                return {};
        }
    }

    PluginMenuLocation getPluginMenuLocation() const override { return TEST_PLUGIN_KIND == 1 ? Edit : Tools; }

    bool hasUnwrittenChanges() const override { return property("testPending").toBool(); }

    bool writeUnwrittenChanges() override
    {
        record(QStringLiteral("writeUnwrittenChanges"));
        const bool written = property("testWriteResult").toBool();
        if (written)
        {
            setProperty("testPending", false);
        }
        return written;
    }

private:
    void record(const QString& call) { setProperty("testCalls", property("testCalls").toStringList() << call); }

    QAction* makeAction(const QString& name)
    {
        QAction* action = new QAction(name, this);
        action->setObjectName(name);
        connect(action, &QAction::triggered, this, [this]() { askHost(); });
        return action;
    }

    void askHost()
    {
        QVariantMap answers;
        if (m_dataExchangeInterface)
        {
            const pdf::IPluginDataExchange::VoiceSettings voice = m_dataExchangeInterface->getVoiceSettings();
            answers.insert(QStringLiteral("originalFileName"), m_dataExchangeInterface->getOriginalFileName());
            answers.insert(QStringLiteral("mainWindow"), m_dataExchangeInterface->getMainWindow() ? m_dataExchangeInterface->getMainWindow()->objectName()
                                                                                                : QStringLiteral("(none)"));
            answers.insert(QStringLiteral("voiceDirectory"), voice.directory);
            answers.insert(QStringLiteral("voice"), voice.voice);
            answers.insert(QStringLiteral("volume"), voice.volume);
            answers.insert(QStringLiteral("rate"), voice.rate);
            answers.insert(QStringLiteral("pitch"), voice.pitch);
        }
        setProperty("testHost", answers);
    }

    QAction* m_first = nullptr;
    QAction* m_second = nullptr;
};

#include "testplugin.moc"
