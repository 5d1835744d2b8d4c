// Saves a picture of one X window: screenshot <window id> <file.png>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <cstdio>

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: screenshot <window id> <file.png>\n");
        return 2;
    }
    // Base 0 accepts the id in decimal, or in hex with a 0x prefix; text that does not parse gives
    // 0.
    const WId window = QByteArray(argv[1]).toULongLong(nullptr, 0);
    const QPixmap picture = QGuiApplication::primaryScreen()->grabWindow(window);
    // A grab that failed and a save that failed both give exit code 1, while a wrong argument
    // count gives 2.
    if (picture.isNull() || !picture.save(QString::fromLocal8Bit(argv[2]))) {
        std::fprintf(stderr, "screenshot: could not grab window %s\n", argv[1]);
        return 1;
    }
    return 0;
}
