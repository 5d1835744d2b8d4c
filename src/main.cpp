#include "mainwindow.h"

#include <QApplication>
#include <QStyleFactory>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // A null style (the plugin is missing) leaves the platform's default.
    app.setStyle(QStyleFactory::create(QStringLiteral("Plastique")));
    MainWindow window;
    window.show();
    QObject::connect(&app, SIGNAL(lastWindowClosed()), &app, SLOT(quit()));
    return app.exec();
}
