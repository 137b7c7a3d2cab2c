// SPDX-License-Identifier: AGPL-3.0-or-later
// tarn-screen-grab PNG [DELAY_MS]
// Saves what the X display shows (after the delay) as a picture: the way to
// look at the real program running under xvfb-run.
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QPixmap>
#include <QtGui/QScreen>

#include <cstdio>

int main(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: tarn-screen-grab PNG [DELAY_MS]\n");
        return 2;
    }
    const QString fileName = QString::fromLocal8Bit(argv[1]);
    const int delay = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 0;
    int status = 1;
    QTimer::singleShot(delay, &application, [&]() {
        QScreen* screen = QGuiApplication::primaryScreen();
        if (screen && screen->grabWindow(0).save(fileName))
        {
            status = 0;
        }
        else
        {
            std::fprintf(stderr, "cannot grab the screen into %s\n", argv[1]);
        }
        application.quit();
    });
    application.exec();
    return status;
}
