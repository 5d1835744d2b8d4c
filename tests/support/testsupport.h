#ifndef TESTSUPPORT_H
#define TESTSUPPORT_H

#include <QApplication>
#include <QString>
#include <QtTest>

// What every test program that builds a MainWindow needs.
namespace TestSupport {

// The settings file a window reads and writes: beside the executable.
QString settingsPath();

// Removes the settings file, or a folder standing in its place, so the next
// window seeds a fresh one.
void removeSettings();

// Removes the window's database connection once its window is deleted, so the
// next window adds its own without a "duplicate connection name" warning.
void dropWindowConnection();

// Gives the process a private runtime folder when the environment has none
// (offscreen runs outside a login session), so QStandardPaths does not warn.
void provideRuntimeDir();

// The offscreen platform has no window manager to hand a fixed-size window's
// size hints to, and says so each time such a window or a message box shows.
bool isOffscreenSizeHintNotice(QtMsgType type, const QString &message);

// Runs the test object's cases like QTest::qExec, with a message handler that
// fails the running case on any "QObject::connect" or "QObject::disconnect"
// warning: a mistyped signal or slot in a string-based connection.
int runFailingOnConnectionWarnings(QObject *testObject, int argc, char **argv);

} // namespace TestSupport

// QTEST_MAIN for the test programs that build a window.
#define HALVECROFT_TEST_MAIN(TestObject) \
    int main(int argc, char *argv[]) \
    { \
        TestSupport::provideRuntimeDir(); \
        QApplication app(argc, argv); \
        app.setAttribute(Qt::AA_Use96Dpi, true); \
        TestObject tc; \
        QTEST_SET_MAIN_SOURCE_PATH \
        return TestSupport::runFailingOnConnectionWarnings(&tc, argc, argv); \
    }

#endif // TESTSUPPORT_H
