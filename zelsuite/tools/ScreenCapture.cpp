// zelsuite-screen-capture <file.png>: saves the whole screen of the display it runs on, so that a
// program started on its own (make screenshots: ZelSuite as a user starts it) is seen as it is.
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <cstdio>

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: zelsuite-screen-capture <file.png>\n");
        return 2;
    }
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        std::fprintf(stderr, "no screen to capture\n");
        return 1;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    if (!screen->grabWindow(0).save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf("%s\n", argv[1]);
    return 0;
}
