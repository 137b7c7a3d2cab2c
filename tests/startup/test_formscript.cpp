// SPDX-License-Identifier: AGPL-3.0-or-later
// The form maker driven through the developer script of the pdf-tarn program: a field added or duplicated, then saved.
#include "testutils.h"

#include "pdfdocumentbuilder.h"
#include "pdfdocumentwriter.h"
#include "pdftarnformfields.h"

#include <QtCore/QBuffer>
#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QStandardPaths>
#include <QtTest/QtTest>

using Fields = pdf::PDFTarnFormFields;

class FormScriptTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void fieldAddedAndSaved_data();
    void fieldAddedAndSaved();

private:
    QString m_home;
};

namespace
{

QString program()
{
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/pdf-tarn"));
}

// A form as the form maker writes it: a text field and a large text box over
// the middle of a letter page, written with object streams.
QByteArray formDocument()
{
    pdf::PDFDocumentBuilder builder;
    const pdf::PDFObjectReference page = builder.appendPage(QRectF(0, 0, 612, 792));
    Fields::Settings name = Fields::getDefaultSettings(Fields::TextField);
    name.name = QStringLiteral("FullName");
    Fields::Settings box = Fields::getDefaultSettings(Fields::TextBox);
    box.name = QStringLiteral("TextBox");
    if (!Fields::createField(&builder, page, QRectF(72, 700, 200, 20), name).isValid() ||
        !Fields::createField(&builder, page, QRectF(106, 246, 400, 300), box).isValid())
    {
        return QByteArray();
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    const pdf::PDFDocument document = builder.build();
    return pdf::PDFDocumentWriter().write(&buffer, &document).isSuccess() ? bytes : QByteArray();
}

// Text fields of the file as qpdf reads it; -1 when qpdf cannot.
int textFieldCount(const QString& path)
{
    QProcess qpdf;
    qpdf.start(QStringLiteral("qpdf"), { QStringLiteral("--json"), path });
    if (!qpdf.waitForFinished(30000) || qpdf.exitCode() != 0)
    {
        return -1;
    }
    const QJsonObject objects = QJsonDocument::fromJson(qpdf.readAllStandardOutput()).object().value("qpdf").toArray().at(1).toObject();
    int count = 0;
    for (const QJsonValue& object : objects)
    {
        if (object.toObject().value("value").toObject().value("/FT").toString() == QStringLiteral("/Tx"))
        {
            ++count;
        }
    }
    return count;
}

}   // namespace

void FormScriptTest::init()
{
    if (!QFileInfo(program()).isExecutable())
    {
        QSKIP("The program pdf-tarn has not been built.");
    }
    if (!QFileInfo::exists(QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../lib/vantor/libMarrel.so"))))
    {
        QSKIP("The form maker plug-in has not been built.");
    }
    if (QStandardPaths::findExecutable(QStringLiteral("qpdf")).isEmpty())
    {
        QSKIP("qpdf is not installed.");
    }
    m_home = QDir(tarntest::makeScratchDir(QStringLiteral("startup-formscript"))).canonicalPath();
}

void FormScriptTest::fieldAddedAndSaved_data()
{
    QTest::addColumn<QString>("steps");
    // The window is 1500 x 900 and shows the whole page: its middle lies
    // inside the text box, its upper part is free.
    QTest::newRow("Text Box and a click on the page") << QStringLiteral("action:marrel_AddTextBox;wait:300;click:900,300");
    QTest::newRow("Duplicate of the selected text box") << QStringLiteral("action:marrel_EditFields;wait:300;click:900,560;wait:300;action:marrel_Duplicate");
}

void FormScriptTest::fieldAddedAndSaved()
{
    QFETCH(QString, steps);
    const QByteArray form = formDocument();
    QVERIFY(!form.isEmpty());
    QVERIFY(QDir().mkpath(m_home + QStringLiteral("/box")));
    const QString path = m_home + QStringLiteral("/box/form.pdf");
    QVERIFY(tarntest::writeFile(path, form));
    QCOMPARE(textFieldCount(path), 2);

    QProcessEnvironment environment = tarntest::programEnvironment(m_home);
    environment.insert(QStringLiteral("PDFTARN_SCRIPT_SANDBOX"), m_home + QStringLiteral("/box"));
    // The page is drawn (and its widgets with it) between the steps, as a
    // person would see it; the change is drawn before it is saved.
    environment.insert(QStringLiteral("PDFTARN_SCRIPT"), QStringLiteral("size:1500x900;wait:2000;action:actionFitPage;wait:1000;") + steps +
                                                              QStringLiteral(";wait:1500;action:actionSave;wait:1500"));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program(), { path });
    QVERIFY(process.waitForFinished(120000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);

    QCOMPARE(textFieldCount(path), 3);
    QProcess check;
    check.start(QStringLiteral("qpdf"), { QStringLiteral("--check"), path });
    QVERIFY(check.waitForFinished(30000));
    QCOMPARE(check.exitCode(), 0);
}

QTEST_GUILESS_MAIN(FormScriptTest)
#include "test_formscript.moc"
