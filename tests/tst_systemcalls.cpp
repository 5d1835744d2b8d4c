#include "systemcalls.h"
#include "testsupport.h"

#include <QByteArray>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <memory>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

bool writeFile(const QString &path, const QByteArray &contents)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size();
}

// A loopback connection whose one end is a bare descriptor that nothing
// reads, so what waits in the system stays there; the other end is the
// toolkit's.
class LoopbackPair
{
public:
    ~LoopbackPair()
    {
        if (bare >= 0)
            ::close(bare);
    }

    bool open()
    {
        if (!server.listen(QHostAddress::LocalHost, 0))
            return false;
        bare = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(server.serverPort());
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bare < 0 || ::connect(bare, reinterpret_cast<const sockaddr *>(&to), sizeof to) != 0)
            return false;
        if (!server.waitForNewConnection(5000))
            return false;
        peer.reset(server.nextPendingConnection());
        return peer != nullptr;
    }

    QTcpServer server;
    std::unique_ptr<QTcpSocket> peer;
    int bare = -1;
};

} // namespace

class TestSystemCalls : public QObject
{
    Q_OBJECT

private slots:
    void fileIdentityFollowsTheFile_data();
    void fileIdentityFollowsTheFile();
    void somethingWaitsSeesBytesAndClose_data();
    void somethingWaitsSeesBytesAndClose();
    void sendDirectDeliversAndStopsWhenFull();
    void sendDirectToAGonePeerRaisesNoSignal();
};

void TestSystemCalls::fileIdentityFollowsTheFile_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("expected");

    QTest::newRow("untouched") << "none"
                               << "same";
    QTest::newRow("replaced by another file") << "replace"
                                              << "other";
    QTest::newRow("removed") << "remove"
                             << "empty";
}

void TestSystemCalls::fileIdentityFollowsTheFile()
{
    QFETCH(QString, change);
    QFETCH(QString, expected);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("halvecroft.db"));
    QVERIFY(SystemCalls::fileIdentity(path).isEmpty());
    QVERIFY(writeFile(path, "first"));
    const QByteArray before = SystemCalls::fileIdentity(path);
    QVERIFY(!before.isEmpty());

    if (change == QLatin1String("replace")) {
        // Made beside it and moved over it, as a copy or an editor does, so
        // the system cannot hand the old file's number to the new one.
        const QString other = dir.filePath(QStringLiteral("other"));
        QVERIFY(writeFile(other, "first"));
        QCOMPARE(std::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()), 0);
    } else if (change == QLatin1String("remove")) {
        QVERIFY(QFile::remove(path));
    }

    const QByteArray after = SystemCalls::fileIdentity(path);
    if (expected == QLatin1String("same"))
        QCOMPARE(after, before);
    else if (expected == QLatin1String("other"))
        QVERIFY(!after.isEmpty() && after != before);
    else
        QVERIFY(after.isEmpty());
}

void TestSystemCalls::somethingWaitsSeesBytesAndClose_data()
{
    QTest::addColumn<QString>("peerDoes");
    QTest::addColumn<bool>("waits");

    QTest::newRow("quiet peer") << "nothing" << false;
    QTest::newRow("peer's bytes") << "send" << true;
    QTest::newRow("peer's close") << "close" << true;
}

void TestSystemCalls::somethingWaitsSeesBytesAndClose()
{
    QFETCH(QString, peerDoes);
    QFETCH(bool, waits);

    LoopbackPair pair;
    QVERIFY(pair.open());
    if (peerDoes == QLatin1String("send")) {
        pair.peer->write("x");
        QVERIFY(pair.peer->waitForBytesWritten(5000));
    } else if (peerDoes == QLatin1String("close")) {
        pair.peer->close();
    }

    if (waits)
        QTRY_VERIFY(SystemCalls::somethingWaits(pair.bare));
    else
        QVERIFY(!SystemCalls::somethingWaits(pair.bare));
}

// The bytes arrive as sent, and a peer that reads nothing fills the system's
// buffers: the send then takes nothing and says so with 0, not with the -1
// of a peer that has gone, which would drop the line instead of queueing it.
void TestSystemCalls::sendDirectDeliversAndStopsWhenFull()
{
    LoopbackPair pair;
    QVERIFY(pair.open());

    const QByteArray line("hello\r\n");
    QCOMPARE(SystemCalls::sendDirect(pair.bare, line.constData(), line.size()), qint64(line.size()));
    QByteArray received;
    QTRY_COMPARE((received += pair.peer->readAll()), line);

    const QByteArray block(64 * 1024, 'z');
    qint64 sent = 0;
    int blocks = 0;
    for (; blocks < 10000; ++blocks) {
        sent = SystemCalls::sendDirect(pair.bare, block.constData(), block.size());
        if (sent <= 0)
            break;
    }
    QCOMPARE(sent, qint64(0));
    QVERIFY(blocks > 0);
}

// Without MSG_NOSIGNAL, a send to a peer that has gone would end this program
// with SIGPIPE. The toolkit ignores SIGPIPE for the whole process once it has
// written to a socket, as the cases above do: the signal is put back to its
// default for this case, as it is in a program whose first write is direct.
void TestSystemCalls::sendDirectToAGonePeerRaisesNoSignal()
{
    LoopbackPair pair;
    QVERIFY(pair.open());
    pair.peer->close();

    const auto before = std::signal(SIGPIPE, SIG_DFL);
    // The first send after the close may still be taken; the peer's system
    // answers it with a reset.
    QTRY_COMPARE(SystemCalls::sendDirect(pair.bare, "x", 1), qint64(-1));
    std::signal(SIGPIPE, before);
}

HALVECROFT_TEST_MAIN(TestSystemCalls)
#include "tst_systemcalls.moc"
