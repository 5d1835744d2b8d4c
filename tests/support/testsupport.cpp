#include "testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QTemporaryDir>

namespace TestSupport {

namespace {

QtMessageHandler testLogHandler = nullptr;
QByteArray failedCase; // the case already failed by a connection warning

bool isConnectionWarning(QtMsgType type, const QString &message)
{
    return type == QtWarningMsg
        && (message.startsWith(QLatin1String("QObject::connect"))
            || message.startsWith(QLatin1String("QObject::disconnect")));
}

void failOnConnectionWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (isOffscreenSizeHintNotice(type, message))
        return;
    // QtTest's own handler still logs the message and honours ignoreMessage().
    testLogHandler(type, context, message);
    if (!isConnectionWarning(type, message))
        return;

    const char *function = QTest::currentTestFunction();
    const QByteArray thisCase = QByteArray(function ? function : "(outside a case)") + ':' + QTest::currentDataTag();
    if (thisCase == failedCase)
        return; // one failure per case; the warning lines tell the rest
    failedCase = thisCase;
    QTest::qFail(qPrintable(QStringLiteral("connection warning: ") + message), context.file ? context.file : __FILE__,
                 context.file ? context.line : __LINE__);
}

} // namespace

bool isOffscreenSizeHintNotice(QtMsgType type, const QString &message)
{
    return type == QtWarningMsg && message == QLatin1String("This plugin does not support propagateSizeHints()");
}

QString settingsPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/halvecroft.db");
}

void removeSettings()
{
    QFile::remove(settingsPath());
    QDir(settingsPath()).removeRecursively();
}

void dropWindowConnection()
{
    QSqlDatabase::removeDatabase(QLatin1String(QSqlDatabase::defaultConnection));
}

void provideRuntimeDir()
{
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        return;
    static QTemporaryDir runtimeDir; // made private to the user, as the folder must be
    if (runtimeDir.isValid())
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeDir.path()));
}

int runFailingOnConnectionWarnings(QObject *testObject, int argc, char **argv)
{
    // QtTest installs its handler when it starts logging, in qInit, so ours
    // goes on top of it there.
    QTest::qInit(testObject, argc, argv);
    testLogHandler = qInstallMessageHandler(failOnConnectionWarnings);
    const int failures = QTest::qRun();
    qInstallMessageHandler(testLogHandler);
    QTest::qCleanup();
    return failures;
}

} // namespace TestSupport
