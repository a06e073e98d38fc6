// grab_screen OUT.png [X Y W H]: saves what the X display shows (or a part of it) as a
// picture, for the end-to-end tests of the window program under Xvfb.

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <cstdio>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QStringList args = QGuiApplication::arguments();
    if (args.size() != 2 && args.size() != 6) {
        std::fputs("usage: grab_screen OUT.png [X Y W H]\n", stderr);
        return 2;
    }
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        std::fputs("grab_screen: no screen\n", stderr);
        return 1;
    }
    QPixmap picture = args.size() == 6 ? screen->grabWindow(0, args[2].toInt(), args[3].toInt(),
                                                            args[4].toInt(), args[5].toInt())
                                       : screen->grabWindow(0);
    return !picture.isNull() && picture.save(args[1], "PNG") ? 0 : 1;
}
