#include "mainwindow.h"
#include "mainwindowprobe.h"
#include "modalcatcher.h"
#include "qled.h"
#include "testsupport.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const QColor red(255, 0, 0);
const QColor green(0, 255, 0);
const QColor yellow(255, 255, 0);
const QColor sentinel(1, 2, 3);

// "Socket", "Server", "Stop" as E(nabled) or D(isabled), e.g. "EED".
QString buttons(const MainWindow &w)
{
    QString result;
    for (const QPushButton *button : {w.pushButton, w.pushButton_2, w.pushButton_7})
        result += button->isEnabled() ? QLatin1Char('E') : QLatin1Char('D');
    return result;
}

void setButtons(MainWindow &w, const QString &pattern)
{
    const QList<QPushButton *> list{w.pushButton, w.pushButton_2, w.pushButton_7};
    for (int i = 0; i < list.size(); ++i)
        list[i]->setEnabled(pattern.at(i) == QLatin1Char('E'));
}

// A port nothing listens on: bound once by the test and released.
quint16 closedPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

// A socket whose state the test sets, for a state no TCP socket reaches.
class StatedSocket : public QTcpSocket
{
public:
    using QTcpSocket::setSocketState;
};

bool ipv6Loopback()
{
    QTcpServer server;
    return server.listen(QHostAddress::LocalHostIPv6, 0);
}

// Whether a real client reaches a listener at the address and port.
bool reaches(const QHostAddress &address, quint16 port)
{
    QTcpSocket client;
    client.connectToHost(address, port);
    return client.waitForConnected(3000);
}

// A blocking loopback connection to the port, made outside the toolkit so
// that a socket on another thread can take it over; -1 on failure.
qintptr connectedDescriptor(quint16 port)
{
    const int descriptor = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (descriptor >= 0 && ::connect(descriptor, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0)
        return descriptor;
    if (descriptor >= 0)
        ::close(descriptor);
    return -1;
}

// Keeps the descriptor of the connection it accepts, for a socket on another thread.
class DescriptorServer : public QTcpServer
{
public:
    qintptr taken = -1;

protected:
    void incomingConnection(qintptr descriptor) override { taken = descriptor; }
};

// Floods a connection from a thread of its own, as fast as the system takes
// the bytes, so it outruns a window busy showing them. Once all is sent it
// stays connected; it ends when told, when the connection goes, or at its deadline.
class Flooder : public QThread
{
public:
    Flooder(qintptr descriptor, const QByteArray &data)
        : descriptor(descriptor)
        , data(data)
    {
    }
    ~Flooder() override
    {
        finish = true;
        wait();
    }

    std::atomic<bool> finish{false};
    // The system took nothing for a while: it holds all it can.
    std::atomic<bool> stalled{false};
    std::atomic<bool> allSent{false};

private:
    void run() override
    {
        QTcpSocket socket;
        if (!socket.setSocketDescriptor(descriptor)) {
            ::close(int(descriptor));
            return;
        }
        QElapsedTimer clock;
        clock.start();
        const auto alive = [&] {
            return !finish && socket.state() == QAbstractSocket::ConnectedState && clock.elapsed() < 120000;
        };
        for (qint64 offset = 0; offset < data.size() && alive(); offset += 64 * 1024) {
            socket.write(data.mid(offset, 64 * 1024));
            while (socket.bytesToWrite() > 0 && alive())
                stalled = !socket.waitForBytesWritten(50);
        }
        allSent = true;
        while (alive())
            socket.waitForReadyRead(50);
    }

    const qintptr descriptor;
    const QByteArray data;
};

// Loopback clients made with the system's own calls, so that they connect
// and send while the window's thread, which is the test's, runs no event loop.
class RawClients
{
public:
    ~RawClients()
    {
        for (int fd : fds)
            ::close(fd);
    }

    // Starts a non-blocking connect of `count` clients to the port.
    void connectAll(quint16 port, int count)
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (int i = 0; i < count; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            if (fd < 0)
                return;
            fds.push_back(fd);
            ::connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof to);
        }
    }

    // How many of them are connected once all are, or once `limitMs` has passed.
    int connected(int limitMs)
    {
        QElapsedTimer clock;
        clock.start();
        std::vector<pollfd> waiting;
        for (int fd : fds)
            waiting.push_back({fd, POLLOUT, 0});
        int done = 0;
        while (!waiting.empty() && clock.elapsed() < limitMs) {
            if (::poll(waiting.data(), waiting.size(), int(limitMs - clock.elapsed())) <= 0)
                break;
            for (auto it = waiting.begin(); it != waiting.end();) {
                if (!it->revents) {
                    ++it;
                    continue;
                }
                int error = -1;
                socklen_t size = sizeof error;
                ::getsockopt(it->fd, SOL_SOCKET, SO_ERROR, &error, &size);
                done += error == 0;
                it = waiting.erase(it);
            }
        }
        return done;
    }

    // Each client sends its own line.
    bool sendAll()
    {
        for (size_t i = 0; i < fds.size(); ++i) {
            const QByteArray line = "peer " + QByteArray::number(int(i));
            if (::send(fds[i], line.constData(), size_t(line.size()), MSG_NOSIGNAL) != line.size())
                return false;
        }
        return true;
    }

    std::vector<int> fds;
};

} // namespace

class TestConnections : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void clientConnects_data();
    void clientConnects();
    void clientFailureShowsErrorFor2000ms();
    void failureThenSuccessKeepsConnectedText();

    void serverListensAndAccepts_data();
    void serverListensAndAccepts();
    void serverPortInUse();
    void serverListensOnlyOnAnAddress_data();
    void serverListensOnlyOnAnAddress();
    void burstWhileBusyIsAllHeard();

    void remoteCloseRunsStop_data();
    void remoteCloseRunsStop();
    void stopClosesEveryAcceptedPeer();
    void stopWithNothingOpen();
    void otherErrorShowsTextOfFailingSocket();
    void stopFreesAcceptedConnections();
    void oneBoxForABurstOfDrops();
    void goneEarlierPeersAreFreed();
    void remoteCloseDuringAnotherBoxStillStops();
    void readBufferIsBounded_data();
    void readBufferIsBounded();

    void checkStateColours_data();
    void checkStateColours();

private:
    // Starts the window's server on 127.0.0.1 and a system-chosen port.
    quint16 listenOnWindow();
    // Connects a test client to the window's server and waits until the
    // window has taken it as its current connection.
    QTcpSocket *connectPeer(quint16 port);

    std::unique_ptr<ModalCatcher> catcher;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<MainWindowProbe> probe;
    QList<QTcpSocket *> peers;
};

void TestConnections::init()
{
    TestSupport::removeSettings();
    catcher = std::make_unique<ModalCatcher>();
    window = std::make_unique<MainWindow>();
    probe = std::make_unique<MainWindowProbe>(*window);
}

void TestConnections::cleanup()
{
    qDeleteAll(peers);
    peers.clear();
    probe.reset();
    window.reset();
    TestSupport::dropWindowConnection();
    catcher.reset();
}

quint16 TestConnections::listenOnWindow()
{
    window->lineEdit->setText(QStringLiteral("127.0.0.1"));
    window->spinBox->setValue(0);
    window->pushButton_2->click();
    return probe->tcpServer()->serverPort();
}

QTcpSocket *TestConnections::connectPeer(quint16 port)
{
    auto *peer = new QTcpSocket;
    peers << peer;
    peer->connectToHost(QHostAddress::LocalHost, port);
    if (!peer->waitForConnected(5000))
        return nullptr;
    // The window's current connection is the far end of this peer once accepted.
    const bool taken =
        QTest::qWaitFor([&] { return probe->serverConnection()->peerPort() == peer->localPort(); }, 5000);
    return taken ? peer : nullptr;
}

void TestConnections::clientConnects_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("listenOn");

    QTest::newRow("IPv4 address") << "127.0.0.1"
                                  << "127.0.0.1";
    QTest::newRow("host name") << "localhost"
                               << "127.0.0.1";
    QTest::newRow("IPv6 address") << "::1"
                                  << "::1";
}

void TestConnections::clientConnects()
{
    QFETCH(QString, host);
    QFETCH(QString, listenOn);

    QTcpServer server;
    if (!server.listen(QHostAddress(listenOn), 0))
        QSKIP("no such loopback address here");

    window->lineEdit->setText(host);
    window->spinBox->setValue(server.serverPort());
    window->pushButton->click();

    QCOMPARE(window->label_5->text(), QStringLiteral("Connected to %1:%2").arg(host).arg(server.serverPort()));
    QCOMPARE(probe->clientLed()->color(), green);
    QCOMPARE(buttons(*window), QStringLiteral("DDE"));
    QCOMPARE(catcher->count(), 0);

    QVERIFY(server.waitForNewConnection(5000));
    std::unique_ptr<QTcpSocket> accepted(server.nextPendingConnection());
    QCOMPARE(accepted->peerPort(), probe->clientSocket()->localPort());
}

void TestConnections::clientFailureShowsErrorFor2000ms()
{
    const quint16 port = closedPort();
    QVERIFY(port != 0);
    probe->clientLed()->setColor(green);

    window->lineEdit->setText(QStringLiteral("127.0.0.1"));
    window->spinBox->setValue(port);
    QElapsedTimer clock;
    clock.start();
    window->pushButton->click();

    QVERIFY(!probe->clientSocket()->errorString().isEmpty());
    QCOMPARE(window->label_5->text(), probe->clientSocket()->errorString());
    QCOMPARE(probe->clientLed()->color(), red);
    QCOMPARE(buttons(*window), QStringLiteral("EED"));

    QTRY_COMPARE_WITH_TIMEOUT(window->label_5->text(), QString(), 5000);
    QVERIFY2(clock.elapsed() >= 1900, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(catcher->count(), 0);
}

void TestConnections::failureThenSuccessKeepsConnectedText()
{
    window->lineEdit->setText(QStringLiteral("127.0.0.1"));
    window->spinBox->setValue(closedPort());
    window->pushButton->click();
    QVERIFY(!window->label_5->text().isEmpty());

    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    window->spinBox->setValue(server.serverPort());
    window->pushButton->click();
    const QString connected = QStringLiteral("Connected to 127.0.0.1:%1").arg(server.serverPort());
    QCOMPARE(window->label_5->text(), connected);

    // Past the first attempt's 2000 ms the connected text still stands.
    const bool changed = QTest::qWaitFor([&] { return window->label_5->text() != connected; }, 2600);
    QVERIFY2(!changed, qPrintable(window->label_5->text()));
}

void TestConnections::serverListensAndAccepts_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("systemPort");

    QTest::newRow("IPv4, chosen port") << "127.0.0.1" << false;
    QTest::newRow("IPv4, port 0") << "127.0.0.1" << true;
    QTest::newRow("IPv6, port 0") << "::1" << true;
}

void TestConnections::serverListensAndAccepts()
{
    QFETCH(QString, address);
    QFETCH(bool, systemPort);
    if (address == QLatin1String("::1") && !ipv6Loopback())
        QSKIP("no IPv6 loopback here");

    const quint16 asked = systemPort ? 0 : closedPort();
    window->lineEdit->setText(address);
    window->spinBox->setValue(asked);
    window->pushButton_2->click();

    QVERIFY(probe->tcpServer()->isListening());
    const quint16 port = probe->tcpServer()->serverPort();
    QVERIFY(port != 0);
    if (!systemPort)
        QCOMPARE(port, asked);
    QCOMPARE(window->label_9->text(), QStringLiteral("Listening on %1:%2").arg(address).arg(port));
    QCOMPARE(probe->serverLed()->color(), yellow);
    QCOMPARE(buttons(*window), QStringLiteral("DDE"));

    QTcpSocket first;
    first.connectToHost(QHostAddress(address), port);
    QVERIFY(first.waitForConnected(5000));
    QTRY_COMPARE(probe->serverConnection()->peerPort(), first.localPort());
    QCOMPARE(window->label_9->text(), QStringLiteral("Connected to host"));
    QCOMPARE(probe->serverLed()->color(), green);
    QTcpSocket *earlier = probe->serverConnection();

    // A second peer becomes the current one, and the window says so again.
    window->label_9->clear();
    probe->serverLed()->setColor(sentinel);
    QTcpSocket second;
    second.connectToHost(QHostAddress(address), port);
    QVERIFY(second.waitForConnected(5000));
    QTRY_COMPARE(probe->serverConnection()->peerPort(), second.localPort());
    QCOMPARE(window->label_9->text(), QStringLiteral("Connected to host"));
    QCOMPARE(probe->serverLed()->color(), green);
    QCOMPARE(earlier->state(), QAbstractSocket::ConnectedState);
    QCOMPARE(buttons(*window), QStringLiteral("DDE"));
    QCOMPARE(catcher->count(), 0);
}

void TestConnections::serverPortInUse()
{
    QTcpServer holder;
    QVERIFY(holder.listen(QHostAddress::LocalHost, 0));
    setButtons(*window, QStringLiteral("DDE"));

    window->lineEdit->setText(QStringLiteral("127.0.0.1"));
    window->spinBox->setValue(holder.serverPort());
    probe->invoke("serverSocket");

    QCOMPARE(catcher->count(), 1);
    const BoxRecord &box = catcher->boxes().first();
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.title, QStringLiteral("Halvecroft Server"));
    QVERIFY(!probe->tcpServer()->errorString().isEmpty());
    QCOMPARE(box.text, QStringLiteral("Unable to start the server: ") + probe->tcpServer()->errorString());
    QCOMPARE(box.standardButtons, QMessageBox::StandardButtons(QMessageBox::Ok));

    QVERIFY(!probe->tcpServer()->isListening());
    QCOMPARE(buttons(*window), QStringLiteral("EED"));
    QCOMPARE(window->label_9->text(), QString());
    QCOMPARE(probe->serverLed()->color(), red);
}

void TestConnections::serverListensOnlyOnAnAddress_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("listens");
    // Clients go to loopback only; where else a listener is open shows in its own address.
    QTest::addColumn<QStringList>("reached"); // where a client gets through
    QTest::addColumn<QStringList>("refused"); // where it does not

    QTest::newRow("localhost") << "localhost" << false << QStringList() << QStringList{"127.0.0.1"};
    QTest::newRow("999.1.1.1") << "999.1.1.1" << false << QStringList() << QStringList{"127.0.0.1"};
    QTest::newRow("empty") << "" << false << QStringList() << QStringList{"127.0.0.1"};
    QTest::newRow("abc") << "abc" << false << QStringList() << QStringList{"127.0.0.1"};
    QTest::newRow("127.0.0.1") << "127.0.0.1" << true << QStringList{"127.0.0.1"} << QStringList();
    QTest::newRow("::1") << "::1" << true << QStringList{"::1"} << QStringList{"127.0.0.1"};
    QTest::newRow("0.0.0.0") << "0.0.0.0" << true << QStringList{"127.0.0.1"} << QStringList();
    QTest::newRow("::") << "::" << true << QStringList{"::1"} << QStringList();
}

void TestConnections::serverListensOnlyOnAnAddress()
{
    QFETCH(QString, typed);
    QFETCH(bool, listens);
    QFETCH(QStringList, reached);
    QFETCH(QStringList, refused);
    if (typed.contains(QLatin1Char(':')) && !ipv6Loopback())
        QSKIP("no IPv6 loopback here");

    const quint16 asked = closedPort();
    QVERIFY(asked != 0);
    window->label_5->setText(QStringLiteral("client text"));
    window->label_9->setText(QStringLiteral("server text"));
    probe->clientLed()->setColor(sentinel);
    probe->serverLed()->setColor(sentinel);
    setButtons(*window, QStringLiteral("DDE"));
    window->lineEdit->setText(typed);
    window->spinBox->setValue(asked);
    probe->invoke("serverSocket");

    QCOMPARE(probe->tcpServer()->isListening(), listens);
    if (listens) {
        QCOMPARE(probe->tcpServer()->serverAddress(), QHostAddress(typed));
        QCOMPARE(probe->tcpServer()->serverPort(), asked);
        QCOMPARE(window->label_9->text(),
                 QStringLiteral("Listening on %1:%2").arg(QHostAddress(typed).toString()).arg(asked));
        QCOMPARE(buttons(*window), QStringLiteral("DDE"));
        QCOMPARE(catcher->count(), 0);
    } else {
        QCOMPARE(catcher->texts(),
                 QStringList{QStringLiteral("Halvecroft Server | Unable to start the server: \"%1\" "
                                            "is not an IP address; type an address such as "
                                            "127.0.0.1, or 0.0.0.0 to listen on every interface.")
                                 .arg(typed)});
        const BoxRecord &box = catcher->boxes().first();
        QCOMPARE(box.icon, QMessageBox::Critical);
        QCOMPARE(box.standardButtons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(buttons(*window), QStringLiteral("EED"));
        QCOMPARE(window->label_5->text(), QStringLiteral("client text"));
        QCOMPARE(window->label_9->text(), QStringLiteral("server text"));
        QCOMPARE(probe->clientLed()->color(), sentinel);
        QCOMPARE(probe->serverLed()->color(), sentinel);
    }

    for (const QString &name : reached) {
        auto *peer = new QTcpSocket;
        peers << peer;
        peer->connectToHost(QHostAddress(name), asked);
        QVERIFY2(peer->waitForConnected(3000), qPrintable(name));
        QTRY_COMPARE(probe->serverConnection()->peerPort(), peer->localPort());
    }
    for (const QString &name : refused)
        QVERIFY2(!reaches(QHostAddress(name), asked), qPrintable(name));
}

// Peers that connect and send while the window is busy wait in the system's
// queue, and every one is shown once the window runs again.
void TestConnections::burstWhileBusyIsAllHeard()
{
    const quint16 port = listenOnWindow();
    const int count = 300;
    RawClients clients;
    clients.connectAll(port, count);
    QCOMPARE(int(clients.fds.size()), count);
    // A queue the system has no room in drops the connection attempts, and
    // their clients try again only a second and more later.
    QCOMPARE(clients.connected(3000), count);
    QVERIFY(clients.sendAll());

    QStringList expected;
    for (int i = 0; i < count; ++i)
        expected << QStringLiteral("peer %1").arg(i);
    auto shown = [&] {
        QStringList lines = window->textBrowser_2->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        std::sort(lines.begin(), lines.end(),
                  [](const QString &a, const QString &b) { return a.mid(5).toInt() < b.mid(5).toInt(); });
        return lines;
    };
    QTRY_COMPARE_WITH_TIMEOUT(shown(), expected, 10000);
    QCOMPARE(probe->tcpServer()->findChildren<QTcpSocket *>().size(), count);
    QCOMPARE(catcher->count(), 0);
    // Stop ends the peers' connections without their closes being shown as boxes.
    window->pushButton_7->click();
}

void TestConnections::remoteCloseRunsStop_data()
{
    QTest::addColumn<QString>("closer");

    QTest::newRow("client road's peer") << "client";
    QTest::newRow("current accepted peer") << "current";
    QTest::newRow("earlier accepted peer") << "earlier";
}

void TestConnections::remoteCloseRunsStop()
{
    QFETCH(QString, closer);

    QTcpServer server;
    std::unique_ptr<QTcpSocket> clientPeer;
    QTcpSocket *closing = nullptr;
    QTcpSocket *other = nullptr;

    if (closer == QLatin1String("client")) {
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        window->lineEdit->setText(QStringLiteral("127.0.0.1"));
        window->spinBox->setValue(server.serverPort());
        window->pushButton->click();
        QVERIFY(server.waitForNewConnection(5000));
        clientPeer.reset(server.nextPendingConnection());
        closing = clientPeer.get();
    } else {
        const quint16 port = listenOnWindow();
        QTcpSocket *a = connectPeer(port);
        QVERIFY(a);
        closing = a;
        if (closer == QLatin1String("earlier")) {
            other = connectPeer(port);
            QVERIFY(other);
        }
    }
    QCOMPARE(buttons(*window), QStringLiteral("DDE"));

    closing->disconnectFromHost();

    QTRY_COMPARE(catcher->count(), 1);
    const BoxRecord &box = catcher->boxes().first();
    QCOMPARE(box.icon, QMessageBox::Warning);
    QCOMPARE(box.title, QStringLiteral("Halvecroft"));
    QCOMPARE(box.text, QStringLiteral("The remote host closed the connection"));
    QCOMPARE(box.standardButtons, QMessageBox::StandardButtons(QMessageBox::Ok));

    // The whole Stop procedure follows the box.
    QTRY_COMPARE(buttons(*window), QStringLiteral("EED"));
    QVERIFY(!probe->tcpServer()->isListening());
    QCOMPARE(window->label_5->text(), QString());
    QCOMPARE(window->label_9->text(), QString());
    QCOMPARE(probe->clientLed()->color(), red);
    QCOMPARE(probe->serverLed()->color(), red);
    QVERIFY(!probe->clientSocket()->isOpen());
    if (other)
        QTRY_COMPARE(other->state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(catcher->count(), 1);
}

void TestConnections::stopClosesEveryAcceptedPeer()
{
    const quint16 port = listenOnWindow();
    QList<QTcpSocket *> connected;
    for (int i = 0; i < 3; ++i) {
        QTcpSocket *peer = connectPeer(port);
        QVERIFY(peer);
        connected << peer;
    }

    window->pushButton_7->click();

    for (QTcpSocket *peer : connected)
        QTRY_COMPARE(peer->state(), QAbstractSocket::UnconnectedState);
    // Closed, and all but the current one freed once deferred deletes have run.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const auto accepted = probe->tcpServer()->findChildren<QTcpSocket *>();
    QCOMPARE(accepted.size(), 1);
    QCOMPARE(accepted.first(), probe->serverConnection());
    QVERIFY(!probe->serverConnection()->isOpen());
    QVERIFY(!probe->tcpServer()->isListening());
    QCOMPARE(probe->serverLed()->color(), red);
    QCOMPARE(buttons(*window), QStringLiteral("EED"));
    // Their closes were unrouted: no box, no second Stop.
    QVERIFY(!QTest::qWaitFor([&] { return catcher->count() > 0; }, 200));
}

void TestConnections::stopWithNothingOpen()
{
    window->label_5->setText(QStringLiteral("left over"));
    window->label_9->setText(QStringLiteral("left over"));
    probe->clientLed()->setColor(green);
    probe->serverLed()->setColor(green);
    setButtons(*window, QStringLiteral("DDE"));

    probe->invoke("killSocket");

    QCOMPARE(window->label_5->text(), QString());
    QCOMPARE(window->label_9->text(), QString());
    QCOMPARE(probe->clientLed()->color(), red);
    QCOMPARE(probe->serverLed()->color(), red);
    QCOMPARE(buttons(*window), QStringLiteral("EED"));
    QCOMPARE(catcher->count(), 0);
}

void TestConnections::otherErrorShowsTextOfFailingSocket()
{
    // The client socket keeps the text of a refused attempt.
    window->lineEdit->setText(QStringLiteral("127.0.0.1"));
    window->spinBox->setValue(closedPort());
    window->pushButton->click();
    const QString clientText = probe->clientSocket()->errorString();

    QVERIFY(connectPeer(listenOnWindow()));
    QTcpSocket *accepted = probe->serverConnection();

    // A timed-out wait is a real error of the accepted connection.
    QVERIFY(!accepted->waitForReadyRead(10));
    QCOMPARE(accepted->error(), QAbstractSocket::SocketTimeoutError);
    QVERIFY(accepted->errorString() != clientText);

    QTRY_COMPARE(catcher->count(), 1);
    const BoxRecord &box = catcher->boxes().first();
    QCOMPARE(box.icon, QMessageBox::Warning);
    QCOMPARE(box.title, QStringLiteral("Halvecroft"));
    QCOMPARE(box.text, QStringLiteral("The following error occurred: ") + accepted->errorString());

    // Only a remote close stops anything.
    QVERIFY(probe->tcpServer()->isListening());
    QCOMPARE(window->label_9->text(), QStringLiteral("Connected to host"));
    QCOMPARE(buttons(*window), QStringLiteral("DDE"));
}

void TestConnections::stopFreesAcceptedConnections()
{
    const auto liveSockets = [&] { return window->findChildren<QTcpSocket *>(); };
    int most = 0;
    for (int cycle = 0; cycle < 200; ++cycle) {
        QTcpSocket *peer = connectPeer(listenOnWindow());
        QVERIFY(peer);
        // Every other cycle the window reads from its peer, so the socket last
        // read from is sometimes one that a later Stop frees.
        if (cycle % 2 == 0) {
            peer->write("x", 1);
            QTRY_COMPARE(probe->lastReadSocket(), probe->serverConnection());
        }
        window->pushButton_7->click();
        QCOMPARE(buttons(*window), QStringLiteral("EED"));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const auto accepted = probe->tcpServer()->findChildren<QTcpSocket *>();
        most = qMax(most, int(accepted.size()));
        QVERIFY(accepted.size() <= 1);
        QVERIFY(liveSockets().contains(probe->serverConnection()));
        QVERIFY(liveSockets().contains(probe->lastReadSocket()));
        peers.removeOne(peer);
        delete peer;
    }
    QCOMPARE(most, 1);
    QCOMPARE(probe->tcpServer()->findChildren<QTcpSocket *>().size(), 1);
    QCOMPARE(catcher->count(), 0);
}

void TestConnections::oneBoxForABurstOfDrops()
{
    const int count = 300;
    catcher.reset();
    BoxHolder holder;
    // The box stays open until every drop has reached the window, so all of
    // them come while it is open.
    const auto allDropped = [&] {
        return std::all_of(peers.cbegin(), peers.cend(),
                           [](const QTcpSocket *peer) { return peer->state() == QAbstractSocket::UnconnectedState; });
    };
    QElapsedTimer held;
    holder.opened = [&] { held.start(); };
    holder.release = [&] { return allDropped() || held.elapsed() > 20000; };

    // One by one, each taken by the window before the next: a burst of
    // connects overflows the listen backlog, and the kernel then takes seconds
    // to retry.
    const quint16 port = listenOnWindow();
    for (int i = 0; i < count; ++i)
        QVERIFY2(connectPeer(port), qPrintable(QString::number(i)));
    QCOMPARE(probe->tcpServer()->findChildren<QTcpSocket *>().size(), count);

    for (QTcpSocket *peer : peers)
        peer->disconnectFromHost();

    QTRY_COMPARE_WITH_TIMEOUT(buttons(*window), QStringLiteral("EED"), 30000);
    QVERIFY2(allDropped(), "the box was closed before every drop had arrived");
    QCOMPARE(holder.seen, QStringList{QStringLiteral("Halvecroft | The remote host closed the connection")});

    // Everything is stopped, and the freed connections are gone.
    QVERIFY(!probe->tcpServer()->isListening());
    QCOMPARE(window->label_9->text(), QString());
    QCOMPARE(probe->serverLed()->color(), red);
    QCOMPARE(probe->clientLed()->color(), red);
    QTRY_VERIFY(probe->tcpServer()->findChildren<QTcpSocket *>().size() <= 1);

    // The program still answers: the server road works again, with no box.
    QTcpSocket *again = connectPeer(listenOnWindow());
    QVERIFY(again);
    QCOMPARE(window->label_9->text(), QStringLiteral("Connected to host"));
    QCOMPARE(probe->serverLed()->color(), green);
    window->pushButton_7->click();
    QTRY_COMPARE(again->state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(holder.seen.size(), 1);
}

// Peers that have gone leave nothing behind once what they sent is shown,
// even while the first close's box stands open, as it does while nobody is
// at the screen; one that goes with a backlog unshown is freed once it is.
void TestConnections::goneEarlierPeersAreFreed()
{
    const int count = 60;
    const int backlogBytes = 300 * 1024; // several calls' worth, so some is left at its close
    catcher.reset();
    BoxHolder holder;
    const quint16 port = listenOnWindow();
    for (int i = 0; i < count; ++i)
        QVERIFY2(connectPeer(port), qPrintable(QString::number(i)));
    QCOMPARE(probe->tcpServer()->findChildren<QTcpSocket *>().size(), count);

    QByteArray expected;
    const auto shownBytes = [&] { return window->textBrowser_2->toPlainText().remove(QLatin1Char('\n')).size(); };
    int heldWith = -1;
    QElapsedTimer held;
    holder.opened = [&] { held.start(); };
    holder.release = [&] {
        heldWith = probe->tcpServer()->findChildren<QTcpSocket *>().size();
        return (shownBytes() == expected.size() && heldWith <= 2) || held.elapsed() > 10000;
    };
    // Each sends and goes at once, so the window sees a close with bytes still unshown.
    for (int i = 0; i < count; ++i) {
        const QByteArray line = QByteArray(i % 20 == 0 ? backlogBytes : 0, 'x') + "peer " + QByteArray::number(i);
        peers.at(i)->write(line);
        peers.at(i)->disconnectFromHost();
        expected += line;
    }

    QTRY_COMPARE_WITH_TIMEOUT(buttons(*window), QStringLiteral("EED"), 20000);
    QCOMPARE(holder.seen, QStringList{QStringLiteral("Halvecroft | The remote host closed the connection")});
    // Left while the box stood: the newest peer's socket and the one the box is about.
    QVERIFY2(heldWith <= 2, qPrintable(QString::number(heldWith)));
    QCOMPARE(shownBytes(), expected.size());
    for (int i = 0; i < count; ++i)
        QVERIFY(window->textBrowser_2->toPlainText().contains(QStringLiteral("peer %1\n").arg(i)));
}

void TestConnections::remoteCloseDuringAnotherBoxStillStops()
{
    catcher.reset();
    BoxHolder holder;
    QTcpSocket *peer = connectPeer(listenOnWindow());
    QVERIFY(peer);
    QTcpSocket *accepted = probe->serverConnection();

    // While the box of another error is open, the peer drops; the box is
    // closed only after the window has seen the drop.
    // The window's side closes itself right after it reports the drop.
    bool dropSeen = false;
    QElapsedTimer held;
    holder.opened = [&] {
        held.start();
        peer->disconnectFromHost();
    };
    holder.release = [&] {
        dropSeen = accepted->state() == QAbstractSocket::UnconnectedState;
        return dropSeen || held.elapsed() > 10000;
    };
    QVERIFY(!accepted->waitForReadyRead(10));

    QTRY_COMPARE(buttons(*window), QStringLiteral("EED"));
    QVERIFY2(dropSeen, "the box was closed before the drop had arrived");
    QCOMPARE(holder.seen,
             QStringList{QStringLiteral("Halvecroft | The following error occurred: ")
                         + QStringLiteral("Network operation timed out")});
    QVERIFY(!probe->tcpServer()->isListening());
    QCOMPARE(window->label_9->text(), QString());
    QCOMPARE(probe->serverLed()->color(), red);
    QCOMPARE(probe->clientLed()->color(), red);
}

void TestConnections::readBufferIsBounded_data()
{
    QTest::addColumn<bool>("clientRoad");
    QTest::newRow("accepted connection") << false;
    QTest::newRow("client connection") << true;
}

// A peer far faster than the pane: the connection holds at most its buffer
// ahead of what is shown, and TCP holds the peer back; every byte still comes.
void TestConnections::readBufferIsBounded()
{
    QFETCH(bool, clientRoad);
    const qint64 readBufferBytes = 1024 * 1024;

    QByteArray line(63, 'x');
    line += '\n';
    const QByteArray data = line.repeated(8 * 1024 * 1024 / line.size());

    DescriptorServer server;
    qintptr descriptor = -1;
    QTcpSocket *windowEnd = nullptr;
    if (clientRoad) {
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        window->lineEdit->setText(QStringLiteral("127.0.0.1"));
        window->spinBox->setValue(server.serverPort());
        window->pushButton->click();
        QVERIFY(server.waitForNewConnection(5000));
        descriptor = server.taken;
        windowEnd = probe->clientSocket();
    } else {
        descriptor = connectedDescriptor(listenOnWindow());
        QTRY_COMPARE(probe->serverConnection()->state(), QAbstractSocket::ConnectedState);
        windowEnd = probe->serverConnection();
    }
    QVERIFY(descriptor >= 0);
    QCOMPARE(windowEnd->state(), QAbstractSocket::ConnectedState);

    Flooder flooder(descriptor, data);
    qint64 mostBuffered = 0;
    int holds = 0;
    QObject guard;
    connect(windowEnd, &QIODevice::readyRead, &guard, [&] {
        mostBuffered = qMax(mostBuffered, windowEnd->bytesAvailable());
        // A few times, the window's thread is held until the system holds all
        // it can take from the peer, as a busy window would be.
        if (holds++ >= 3)
            return;
        flooder.stalled = false;
        QElapsedTimer held;
        held.start();
        while (!flooder.stalled && !flooder.allSent && held.elapsed() < 2000)
            QThread::yieldCurrentThread();
    });
    flooder.start();

    QTextDocument *pane = window->textBrowser_2->document();
    const qint64 shownBesideLineBreaks = data.size() - data.count('\n');
    QTRY_COMPARE_WITH_TIMEOUT(qint64(pane->characterCount() - pane->blockCount()), shownBesideLineBreaks, 60000);
    QVERIFY2(mostBuffered <= readBufferBytes, qPrintable(QString::number(mostBuffered)));
    window->pushButton_7->click();
}

void TestConnections::checkStateColours_data()
{
    QTest::addColumn<QAbstractSocket::SocketState>("state");
    QTest::addColumn<QColor>("colour");

    QTest::newRow("unconnected") << QAbstractSocket::UnconnectedState << QColor(255, 0, 0);
    QTest::newRow("host lookup") << QAbstractSocket::HostLookupState << QColor(205, 205, 0);
    QTest::newRow("connecting") << QAbstractSocket::ConnectingState << QColor(238, 238, 0);
    QTest::newRow("connected") << QAbstractSocket::ConnectedState << QColor(0, 255, 0);
    QTest::newRow("bound") << QAbstractSocket::BoundState << QColor(173, 255, 47);
    QTest::newRow("listening") << QAbstractSocket::ListeningState << QColor(0, 0, 255);
    QTest::newRow("closing") << QAbstractSocket::ClosingState << QColor(255, 128, 0);
}

void TestConnections::checkStateColours()
{
    QFETCH(QAbstractSocket::SocketState, state);
    QFETCH(QColor, colour);

    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    StatedSocket socket;

    // Each state reached for real, except listening, which no TCP socket
    // shows, and host lookup, which a name already in the process's host
    // cache skips.
    switch (state) {
    case QAbstractSocket::UnconnectedState:
        break;
    case QAbstractSocket::HostLookupState:
    case QAbstractSocket::ListeningState:
        socket.setSocketState(state);
        break;
    case QAbstractSocket::ConnectingState:
        socket.connectToHost(QHostAddress::LocalHost, server.serverPort());
        break;
    case QAbstractSocket::ConnectedState:
    case QAbstractSocket::ClosingState:
        socket.connectToHost(QHostAddress::LocalHost, server.serverPort());
        QVERIFY(socket.waitForConnected(5000));
        if (state == QAbstractSocket::ClosingState) {
            socket.write("unsent");
            socket.disconnectFromHost();
        }
        break;
    case QAbstractSocket::BoundState:
        QVERIFY(socket.bind(QHostAddress(QHostAddress::LocalHost), 0));
        break;
    }
    QCOMPARE(socket.state(), state);

    QTcpSocket *own = probe->serverConnection();
    probe->serverConnection() = &socket;
    probe->serverLed()->setColor(sentinel);
    probe->checkState();
    probe->serverConnection() = own;

    QCOMPARE(probe->serverLed()->color(), colour);
}

HALVECROFT_TEST_MAIN(TestConnections)
#include "tst_connections.moc"
