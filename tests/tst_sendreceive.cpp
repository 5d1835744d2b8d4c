#include "mainwindow.h"
#include "mainwindowprobe.h"
#include "modalcatcher.h"
#include "peerthread.h"
#include "testsupport.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QLabel>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <functional>
#include <limits>
#include <memory>
#include <utility>

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const int waitMs = 10000;

// Turns the Received pane's hex form back into bytes; blanks and line
// breaks only separate the pairs. One pass, as the flood's pane holds tens
// of millions of pairs.
QByteArray parseHex(const QString &text)
{
    QByteArray bytes;
    bytes.reserve(text.size() / 3 + 1);
    int value = 0;
    int digits = 0;
    for (QChar c : text) {
        const ushort u = c.unicode();
        if (c.isSpace()) {
            if (digits == 2)
                bytes.append(char(value));
            else if (digits != 0)
                return QByteArray("bad pair before character ") + QByteArray::number(bytes.size() * 3);
            value = digits = 0;
            continue;
        }
        int digit = -1;
        if (u >= '0' && u <= '9')
            digit = u - '0';
        else if (u >= 'a' && u <= 'f')
            digit = u - 'a' + 10;
        if (digit < 0 || ++digits > 2)
            return QByteArray("bad character after byte ") + QByteArray::number(bytes.size());
        value = value * 16 + digit;
    }
    if (digits == 2)
        bytes.append(char(value));
    else if (digits != 0)
        return QByteArray("bad pair at the end");
    return bytes;
}

QByteArray randomBytes(QRandomGenerator &random, int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &byte : bytes)
        byte = char(random.bounded(256));
    return bytes;
}

// Printable ASCII only: no line break, nothing the pane turns into one.
QByteArray randomText(QRandomGenerator &random, int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &byte : bytes)
        byte = char(' ' + random.bounded(95));
    return bytes;
}

// Large enough for hundreds of bounded calls and for a hex pane past its
// bound (three characters a byte), small enough for a sanitizer run.
const int floodBytes = 24 * 1024 * 1024;
const int floodWaitMs = 240000;

// A loopback peer that floods: it sends its data in uneven writes as fast
// as the connection takes them, counts what comes back, and sends its probe
// when asked.
class FloodPeer : public PeerThread
{
public:
    FloodPeer(quint16 port, const QByteArray &data, quint32 seed)
        : PeerThread(port, floodWaitMs)
        , data(data)
        , seed(seed)
    {
    }

    std::atomic<qint64> sent{0}; // handed to the system, in order
    std::atomic<qint64> received{0}; // bytes the window sent back
    std::atomic<bool> sendProbe{false};
    QByteArray probe; // set before start
    bool closeWhenSent = false; // set before start
    bool resetWhenSent = false; // set before start; only with closeWhenSent

protected:
    void talk(QTcpSocket &socket) override
    {
        QRandomGenerator random(seed);
        qint64 offset = 0;
        while (offset < data.size() && alive(socket)) {
            const qint64 size = qMin<qint64>(data.size() - offset, 1 + random.bounded(96 * 1024));
            socket.write(data.constData() + offset, size);
            offset += size;
            while (socket.bytesToWrite() > 0 && alive(socket)) {
                socket.waitForBytesWritten(50);
                received += socket.readAll().size();
            }
            sent = offset - socket.bytesToWrite();
        }
        if (closeWhenSent && resetWhenSent) {
            // Once the window's system holds every byte, the peer goes with a reset.
            socket.flush();
            while (socket.bytesToWrite() > 0 && alive(socket))
                socket.waitForBytesWritten(50);
            const int descriptor = int(socket.socketDescriptor());
            int unacknowledged = 1;
            while (alive(socket) && ::ioctl(descriptor, SIOCOUTQ, &unacknowledged) == 0 && unacknowledged > 0)
                socket.waitForReadyRead(1);
            const linger now{1, 0};
            ::setsockopt(descriptor, SOL_SOCKET, SO_LINGER, &now, sizeof now);
            socket.abort();
            return;
        }
        if (closeWhenSent) {
            // Ends its sending half only, and reads on until the window closes: a
            // socket closed with replies unread resets the connection, and its
            // system then drops what it had not sent yet, which the window's
            // back-pressure leaves there.
            socket.flush();
            while (socket.bytesToWrite() > 0 && alive(socket))
                socket.waitForBytesWritten(50);
            ::shutdown(int(socket.socketDescriptor()), SHUT_WR);
            while (alive(socket)) {
                socket.waitForReadyRead(50);
                received += socket.readAll().size();
            }
            return;
        }
        while (alive(socket)) {
            if (sendProbe.exchange(false)) {
                socket.write(probe);
                socket.waitForBytesWritten(1000);
            }
            socket.waitForReadyRead(10);
            received += socket.readAll().size();
        }
    }

private:
    const QByteArray data;
    const quint32 seed;
};

// A peer that sends one short block about every 10 ms from its own thread,
// counts what comes back, and stays connected once told to be quiet.
class TickingPeer : public PeerThread
{
public:
    using PeerThread::PeerThread;

    std::atomic<bool> quiet{false};
    std::atomic<int> blocks{0};
    std::atomic<qint64> received{0};

protected:
    void talk(QTcpSocket &socket) override
    {
        while (alive(socket)) {
            if (!quiet) {
                socket.write("q");
                socket.flush();
                ++blocks;
            }
            // The pace of the blocks, and the window's bytes if any come.
            socket.waitForReadyRead(10);
            received += socket.readAll().size();
        }
    }
};

// Ends a peer thread however the case ends.
struct PeerStopper
{
    PeerThread &peer;
    ~PeerStopper()
    {
        peer.finish = true;
        peer.wait();
    }
};

// Characters of a pane other than its line breaks, counted without copying its text.
qint64 charactersBesideLineBreaks(QPlainTextEdit *pane)
{
    QTextDocument *document = pane->document();
    return qint64(document->characterCount()) - document->blockCount();
}

// Everything a pane has been given, in order, including what it has dropped
// since: the text of each insertion as it goes in.
class PaneRecord : public QObject
{
public:
    explicit PaneRecord(QPlainTextEdit *pane)
        : document(pane->document())
    {
        connect(document, &QTextDocument::contentsChange, this, &PaneRecord::take);
    }

    // In hex, each insertion is parsed as it comes, so the record stays the size of the bytes.
    bool hex = false;
    QByteArray bytes;
    QString text;

private:
    void take(int position, int, int added)
    {
        if (added <= 0)
            return;
        QTextCursor inserted(document);
        inserted.setPosition(position);
        inserted.setPosition(qMin(position + added, document->characterCount() - 1), QTextCursor::KeepAnchor);
        QString piece = inserted.selectedText();
        piece.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
        if (hex)
            bytes += parseHex(piece);
        else
            text += piece;
    }

    QTextDocument *document;
};

// Hands out less than it has on the first read, as a device may.
class ShortFirstRead : public QIODevice
{
public:
    ShortFirstRead(const QByteArray &data, qint64 firstRead)
        : data(data)
        , firstRead(firstRead)
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return data.size() - offset; }

protected:
    qint64 readData(char *into, qint64 max) override
    {
        qint64 size = qMin(max, qint64(data.size()) - offset);
        if (offset == 0)
            size = qMin(size, firstRead);
        memcpy(into, data.constData() + offset, size_t(size));
        offset += size;
        return size;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    const QByteArray data;
    const qint64 firstRead;
    qint64 offset = 0;
};

// The most a pane holds; a full pane drops its older half.
const int paneCharacterBound = 64 * 1024 * 1024;
const int paneLineBound = 512 * 1024;
const qint64 readBufferBytes = 1024 * 1024;

// Blocks, without running the event loop, until the peer's close (a FIN or a
// reset) has reached the window's end of the connection; what the peer sent
// before it is there by then.
bool closeHasArrived(QTcpSocket *windowEnd)
{
    pollfd watched{int(windowEnd->socketDescriptor()), POLLRDHUP, 0};
    return ::poll(&watched, 1, waitMs) == 1 && (watched.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

} // namespace

class TestSendReceive : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void wireBytes_data();
    void wireBytes();
    void bothConnectionsGetOneSend();
    void sendLeavesAQuietConnectionWithoutError_data();
    void sendLeavesAQuietConnectionWithoutError();
    void badEscapeSendsNothing_data();
    void badEscapeSendsNothing();
    void echo_data();
    void echo();
    void trimNoteFollowsTheDrops();
    void trimNoteNamesThePanes_data();
    void trimNoteNamesThePanes();
    void receivedPaneFollowsWrappedBlocks();

    void receivedBlock_data();
    void receivedBlock();
    void allByteValuesReadBack();
    void everyPeerIsHeard();
    void callFromNoSocket();
    void shortReadKeepsTheBlockBound();

    void autoReplyFollowsEachBlock();
    void replyArmedBeforeSwitchingOffGoesOut();
    void badEscapeInReplyWarnsEachTime();
    void oneFormatBoxAtATime();
    void replyKeepsTheBytesOfAPeerThatWent_data();
    void replyKeepsTheBytesOfAPeerThatWent();
    void slowReaderGetsEverySendOnceInOrder_data();
    void slowReaderGetsEverySendOnceInOrder();

    void noDataLost();
    void unbrokenTextKeepsItsLength();
    void stopDuringFlood();
    void closeDuringFloodSavesSettings();
    void peerClosingAfterAFloodKeepsEveryByte_data();
    void peerClosingAfterAFloodKeepsEveryByte();

private:
    FloodPeer *startFlood(quint16 port, const QByteArray &data, bool closeWhenSent = false, bool resetWhenSent = false);

    MainWindowProbe probe() { return MainWindowProbe(*window); }
    quint16 listenServerRoad();
    QTcpSocket *connectPeer(quint16 port);
    QTcpSocket *connectClientRoad(QTcpServer &server);
    QByteArray readAfterMarker(QTcpSocket *peer);
    bool readExactly(QTcpSocket *peer, QByteArray &into, int size);

    std::unique_ptr<ModalCatcher> catcher;
    std::unique_ptr<MainWindow> window;
    QList<QTcpSocket *> peers;
    std::unique_ptr<FloodPeer> flood;
};

void TestSendReceive::init()
{
    TestSupport::removeSettings();
    catcher = std::make_unique<ModalCatcher>();
    window = std::make_unique<MainWindow>();
    MainWindow &w = *window;

    // Whatever a stored row brought back, every case starts from blank fields.
    for (QLineEdit *edit : {w.lineEdit_2, w.lineEdit_3, w.lineEdit_4, w.lineEdit_5, w.lineEdit_6, w.lineEdit_7})
        edit->clear();
    for (QCheckBox *box : {w.checkBox, w.checkBox_2, w.checkBox_3, w.checkBox_4, w.checkBox_5, w.checkBox_6,
                           w.checkBox_7, w.checkBox_8, w.checkBox_9, w.checkBox_10, w.checkBox_11})
        box->setChecked(false);
    w.spinBox_2->setValue(0);
    w.lineEdit->setText(QStringLiteral("127.0.0.1"));
    w.textBrowser->clear();
    w.textBrowser_2->clear();
    w.show();
    catcher->clear();
}

void TestSendReceive::cleanup()
{
    if (flood)
        flood->finish = true;
    qDeleteAll(peers);
    peers.clear();
    window.reset();
    TestSupport::dropWindowConnection();
    if (flood)
        flood->wait();
    flood.reset();
    catcher.reset();
}

// A flood peer on the server road, once the window has made it its current connection.
FloodPeer *TestSendReceive::startFlood(quint16 port, const QByteArray &data, bool closeWhenSent, bool resetWhenSent)
{
    flood = std::make_unique<FloodPeer>(port, data, 20240518);
    flood->probe = QByteArray("probe");
    flood->closeWhenSent = closeWhenSent;
    flood->resetWhenSent = resetWhenSent;
    flood->start();
    MainWindowProbe p = probe();
    const bool accepted = QTest::qWaitFor(
        [&] { return flood->connected && p.serverConnection()->state() == QAbstractSocket::ConnectedState; }, waitMs);
    return accepted ? flood.get() : nullptr;
}

quint16 TestSendReceive::listenServerRoad()
{
    window->spinBox->setValue(0);
    window->pushButton_2->click();
    QTcpServer *server = probe().tcpServer();
    return server->isListening() ? server->serverPort() : 0;
}

// A peer on the server road, once the window has made it its current connection.
QTcpSocket *TestSendReceive::connectPeer(quint16 port)
{
    auto *peer = new QTcpSocket;
    peers << peer;
    peer->connectToHost(QHostAddress::LocalHost, port);
    if (!peer->waitForConnected(waitMs))
        return nullptr;
    MainWindowProbe p = probe();
    const bool accepted = QTest::qWaitFor(
        [&] {
            return p.serverConnection()->state() == QAbstractSocket::ConnectedState
                && p.serverConnection()->peerPort() == peer->localPort();
        },
        waitMs);
    return accepted ? peer : nullptr;
}

// The window's client road to a server of the test; returns the test's end.
QTcpSocket *TestSendReceive::connectClientRoad(QTcpServer &server)
{
    if (!server.listen(QHostAddress::LocalHost, 0))
        return nullptr;
    window->spinBox->setValue(server.serverPort());
    probe().invoke("createSocket");
    if (!server.waitForNewConnection(waitMs))
        return nullptr;
    QTcpSocket *peer = server.nextPendingConnection();
    return probe().clientSocket()->state() == QAbstractSocket::ConnectedState ? peer : nullptr;
}

bool TestSendReceive::readExactly(QTcpSocket *peer, QByteArray &into, int size)
{
    return QTest::qWaitFor(
               [&] {
                   into += peer->readAll();
                   return into.size() >= size;
               },
               waitMs)
        && into.size() == size;
}

// Sends a marker as the user name and returns what the peer got before it,
// so a send that put nothing on the wire is told apart from a slow one.
QByteArray TestSendReceive::readAfterMarker(QTcpSocket *peer)
{
    static const QByteArray marker("#end");
    const QString user = window->lineEdit_3->text();
    window->lineEdit_3->setText(QString::fromLatin1(marker));
    window->pushButton_8->click();
    window->lineEdit_3->setText(user);

    QByteArray got;
    const bool arrived = QTest::qWaitFor(
        [&] {
            got += peer->readAll();
            return got.endsWith(marker);
        },
        waitMs);
    if (!arrived)
        return QByteArray("(no marker) ") + got;
    got.chop(marker.size());
    return got;
}

void TestSendReceive::wireBytes_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("unticked"); // every other CR and LF box is ticked
    QTest::addColumn<QByteArray>("expected");

    const QStringList none;
    QTest::newRow("send 1, CR then LF") << "pushButton_3"
                                        << "lineEdit_2"
                                        << "AB" << none << QByteArray("AB\r\n");
    QTest::newRow("send 1, CR") << "pushButton_3"
                                << "lineEdit_2"
                                << "AB" << QStringList{"checkBox_4"} << QByteArray("AB\r");
    QTest::newRow("send 1, LF") << "pushButton_3"
                                << "lineEdit_2"
                                << "AB" << QStringList{"checkBox_3"} << QByteArray("AB\n");
    QTest::newRow("send 2, CR") << "pushButton_4"
                                << "lineEdit_5"
                                << "s2" << QStringList{"checkBox_5"} << QByteArray("s2\r");
    QTest::newRow("send 2, LF") << "pushButton_4"
                                << "lineEdit_5"
                                << "s2" << QStringList{"checkBox_6"} << QByteArray("s2\n");
    QTest::newRow("send 3, CR") << "pushButton_5"
                                << "lineEdit_6"
                                << "s3" << QStringList{"checkBox_7"} << QByteArray("s3\r");
    QTest::newRow("send 3, LF") << "pushButton_5"
                                << "lineEdit_6"
                                << "s3" << QStringList{"checkBox_8"} << QByteArray("s3\n");
    QTest::newRow("send 4, CR") << "pushButton_6"
                                << "lineEdit_7"
                                << "s4" << QStringList{"checkBox_9"} << QByteArray("s4\r");
    QTest::newRow("send 4, LF") << "pushButton_6"
                                << "lineEdit_7"
                                << "s4" << QStringList{"checkBox_10"} << QByteArray("s4\n");
    QTest::newRow("send 4, no ending") << "pushButton_6"
                                       << "lineEdit_7"
                                       << "s4" << QStringList{"checkBox_9", "checkBox_10"} << QByteArray("s4");
    QTest::newRow("user name, never an ending") << "pushButton_8"
                                                << "lineEdit_3"
                                                << "user" << none << QByteArray("user");
    QTest::newRow("password, never an ending") << "pushButton_9"
                                               << "lineEdit_4"
                                               << "pa%73s" << none << QByteArray("pass");
    QTest::newRow("empty line, no boxes") << "pushButton_3"
                                          << "lineEdit_2"
                                          << "" << QStringList{"checkBox_3", "checkBox_4"} << QByteArray();
    QTest::newRow("empty line, CR and LF") << "pushButton_3"
                                           << "lineEdit_2"
                                           << "" << none << QByteArray("\r\n");
    QTest::newRow("empty password") << "pushButton_9"
                                    << "lineEdit_4"
                                    << "" << none << QByteArray();
    QTest::newRow("zero bytes from escapes")
        << "pushButton_4"
        << "lineEdit_5"
        << "%00A%00%%" << QStringList{"checkBox_5", "checkBox_6"} << QByteArray("\0A\0%", 4);
    QTest::newRow("UTF-8 text") << "pushButton_5"
                                << "lineEdit_6" << QString::fromUtf8("é€") << QStringList{"checkBox_7", "checkBox_8"}
                                << QByteArray("\xc3\xa9\xe2\x82\xac");
}

void TestSendReceive::wireBytes()
{
    QFETCH(QString, button);
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QStringList, unticked);
    QFETCH(QByteArray, expected);

    QTcpSocket *peer = connectPeer(listenServerRoad());
    QVERIFY(peer);

    for (QCheckBox *box :
         window->findChildren<QCheckBox *>(QRegularExpression(QStringLiteral("^checkBox_([3-9]|10)$"))))
        box->setChecked(!unticked.contains(box->objectName()));
    window->findChild<QLineEdit *>(field)->setText(text);
    window->findChild<QPushButton *>(button)->click();

    QCOMPARE(readAfterMarker(peer), expected);
    QVERIFY(probe().lastSend().valid);
    QCOMPARE(catcher->count(), 0);
}

void TestSendReceive::bothConnectionsGetOneSend()
{
    QTcpSocket *accepted = connectPeer(listenServerRoad());
    QVERIFY(accepted);
    QTcpServer server;
    QTcpSocket *client = connectClientRoad(server);
    QVERIFY(client);

    window->lineEdit_2->setText(QStringLiteral("AB"));
    window->checkBox_3->setChecked(true);
    window->checkBox_4->setChecked(true);
    window->pushButton_3->click();

    QByteArray atAccepted, atClient;
    QVERIFY(readExactly(accepted, atAccepted, 4));
    QVERIFY(readExactly(client, atClient, 4));
    QCOMPARE(atAccepted, QByteArray("AB\r\n"));
    QCOMPARE(atClient, QByteArray("AB\r\n"));
    QCOMPARE(window->textBrowser->toPlainText(), QStringLiteral("AB\n\n"));
}

void TestSendReceive::sendLeavesAQuietConnectionWithoutError_data()
{
    QTest::addColumn<bool>("clientRoad");
    QTest::newRow("accepted connection") << false;
    QTest::newRow("client connection") << true;
}

// The look for a peer's bytes before each write finds nothing from a quiet
// peer, and that is no error of the connection.
void TestSendReceive::sendLeavesAQuietConnectionWithoutError()
{
    QFETCH(bool, clientRoad);
    QTcpServer server;
    QTcpSocket *peer = clientRoad ? connectClientRoad(server) : connectPeer(listenServerRoad());
    QVERIFY(peer);
    QTcpSocket *windowEnd = clientRoad ? probe().clientSocket() : probe().serverConnection();
    QCOMPARE(windowEnd->error(), QAbstractSocket::UnknownSocketError);
    QSignalSpy errors(windowEnd, &QAbstractSocket::errorOccurred);

    window->lineEdit_2->setText(QStringLiteral("quiet"));
    window->pushButton_3->click();
    window->pushButton_3->click();
    QByteArray got;
    QVERIFY(readExactly(peer, got, 10));
    QCOMPARE(got, QByteArray("quietquiet"));

    QCOMPARE(errors.count(), 0);
    QCOMPARE(windowEnd->error(), QAbstractSocket::UnknownSocketError);
    QCOMPARE(windowEnd->state(), QAbstractSocket::ConnectedState);
    QCOMPARE(catcher->count(), 0);
}

void TestSendReceive::badEscapeSendsNothing_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("failureLine");

    QTest::newRow("send 1") << "pushButton_3"
                            << "lineEdit_2"
                            << "Send 1 Data Error - Data not sent\n";
    QTest::newRow("send 2") << "pushButton_4"
                            << "lineEdit_5"
                            << "Send 2 Data Error - Data not sent\n";
    QTest::newRow("send 3") << "pushButton_5"
                            << "lineEdit_6"
                            << "Send 3 Data Error - Data not sent\n";
    QTest::newRow("send 4") << "pushButton_6"
                            << "lineEdit_7"
                            << "Send 4 Data Error - Data not sent\n";
    QTest::newRow("user name") << "pushButton_8"
                               << "lineEdit_3"
                               << "Username Data Error - Data not sent\n";
    QTest::newRow("password") << "pushButton_9"
                              << "lineEdit_4"
                              << "Password Data Error - Data not sent\n";
}

void TestSendReceive::badEscapeSendsNothing()
{
    QFETCH(QString, button);
    QFETCH(QString, field);
    QFETCH(QString, failureLine);

    QTcpSocket *accepted = connectPeer(listenServerRoad());
    QVERIFY(accepted);
    QTcpServer server;
    QTcpSocket *client = connectClientRoad(server);
    QVERIFY(client);

    for (QCheckBox *box : {window->checkBox_3, window->checkBox_4, window->checkBox_5, window->checkBox_6,
                           window->checkBox_7, window->checkBox_8, window->checkBox_9, window->checkBox_10})
        box->setChecked(true);
    window->findChild<QLineEdit *>(field)->setText(QStringLiteral("ok%G1"));
    window->findChild<QPushButton *>(button)->click();

    QCOMPARE(catcher->count(), 1);
    QCOMPARE(catcher->boxes().at(0).title, QStringLiteral("Data Format Error"));
    QCOMPARE(window->textBrowser->toPlainText(), failureLine + QLatin1Char('\n'));
    QVERIFY(!probe().lastSend().valid);

    QCOMPARE(readAfterMarker(accepted), QByteArray());
    QByteArray atClient;
    QVERIFY(readExactly(client, atClient, 4));
    QCOMPARE(atClient, QByteArray("#end"));
}

void TestSendReceive::echo_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("hex");
    QTest::addColumn<QString>("expected");

    // The panes show a CR before LF as a single line break.
    QTest::newRow("text, CR and LF") << "pushButton_3"
                                     << "lineEdit_2"
                                     << "AB" << false << "AB\n\n";
    QTest::newRow("hex, CR and LF") << "pushButton_3"
                                    << "lineEdit_2"
                                    << "AB" << true << "41 42 0d 0a\n\n\n";
    QTest::newRow("text, zero bytes") << "pushButton_4"
                                      << "lineEdit_5"
                                      << "%00A%00" << false << "0A00\n";
    QTest::newRow("hex, zero bytes") << "pushButton_4"
                                     << "lineEdit_5"
                                     << "%00A%00" << true << "00 41 00 \n";
    QTest::newRow("text, UTF-8") << "pushButton_5"
                                 << "lineEdit_6" << QString::fromUtf8("é") << false << QString::fromUtf8("é\n");
    QTest::newRow("hex, UTF-8") << "pushButton_5"
                                << "lineEdit_6" << QString::fromUtf8("é") << true << "c3 a9 \n";
    QTest::newRow("text, not UTF-8") << "pushButton_6"
                                     << "lineEdit_7"
                                     << "%ffA" << false << QString(QChar(0xfffd)) + "A\n";
    QTest::newRow("empty line") << "pushButton_6"
                                << "lineEdit_7"
                                << "" << false << "\n";
    QTest::newRow("user name in full") << "pushButton_8"
                                       << "lineEdit_3"
                                       << "me%21" << false << "me!\n";
    QTest::newRow("password masked, text") << "pushButton_9"
                                           << "lineEdit_4" << QString::fromUtf8("s%41é") << false << "****\n";
    QTest::newRow("password masked, hex") << "pushButton_9"
                                          << "lineEdit_4"
                                          << "s%41" << true << "** ** \n";
    QTest::newRow("empty password") << "pushButton_9"
                                    << "lineEdit_4"
                                    << "" << true << "\n";
}

// No connection is open: nothing is written, and the echo is shown all the same.
void TestSendReceive::echo()
{
    QFETCH(QString, button);
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(bool, hex);
    QFETCH(QString, expected);

    window->checkBox_3->setChecked(true);
    window->checkBox_4->setChecked(true);
    window->checkBox_11->setChecked(hex);
    window->textBrowser->setPlainText(QStringLiteral("before\n"));
    window->textBrowser->moveCursor(QTextCursor::End);
    window->findChild<QLineEdit *>(field)->setText(text);
    window->findChild<QPushButton *>(button)->click();

    QCOMPARE(window->textBrowser->toPlainText(), QStringLiteral("before\n") + expected);
    QCOMPARE(catcher->count(), 0);
}

// A pane that drops older text tells the window, which says so once in the
// status bar, whatever the number of drops, until that pane's Clear.
void TestSendReceive::trimNoteFollowsTheDrops()
{
    QPlainTextEdit *pane = window->textBrowser;
    const QString line(64 * 1024, QLatin1Char('.'));
    int drops = 0;
    int noteChanges = 0;
    QString lastNote;
    QObject guard;
    connect(pane->document(), &QTextDocument::contentsChange, &guard, [&](int, int removed, int added) {
        drops += removed > 0 && added == 0;
        const QLabel *shown = window->statusbar->findChild<QLabel *>(QStringLiteral("trimNote"));
        if (shown && shown->text() != lastNote) {
            lastNote = shown->text();
            ++noteChanges;
        }
    });
    for (int n = 0; n < 2 * paneCharacterBound / line.size() + 3; ++n)
        probe().displaySent(line);
    QVERIFY2(drops >= 2, qPrintable(QString::number(drops)));

    // A menu's status tip leaves it; the other pane's Clear leaves it; its own Clear takes it away.
    QLabel *note = window->statusbar->findChild<QLabel *>(QStringLiteral("trimNote"));
    QVERIFY(note);
    QCOMPARE(noteChanges, 1);
    QVERIFY2(note->text().contains(QLatin1String("Sent")), qPrintable(note->text()));
    QStatusTipEvent menuHover{QString()};
    QCoreApplication::sendEvent(window.get(), &menuHover);
    QVERIFY(note->isVisible() && !note->text().isEmpty());
    window->pushButton_10->click();
    QVERIFY(!note->text().isEmpty());
    window->pushButton_11->click();
    QCOMPARE(note->text(), QString());
    QVERIFY(pane->toPlainText().isEmpty());
}

void TestSendReceive::trimNoteNamesThePanes_data()
{
    QTest::addColumn<QStringList>("panes"); // in the order they dropped text
    QTest::addColumn<QString>("note");
    const QString bound = QStringLiteral(": a pane keeps at most its newest 64 Mi characters and 512 Ki lines.");
    QTest::newRow("Sent") << QStringList{"textBrowser"} << "Older text of the Sent pane was dropped" + bound;
    QTest::newRow("Received") << QStringList{"textBrowser_2"} << "Older text of the Received pane was dropped" + bound;
    QTest::newRow("both") << QStringList{"textBrowser_2", "textBrowser"}
                          << "Older text of the Received and Sent panes was dropped" + bound;
}

// The whole note is the tool tip; the bar shows as much of it as fits.
void TestSendReceive::trimNoteNamesThePanes()
{
    QFETCH(QStringList, panes);
    QFETCH(QString, note);
    for (const QString &name : qAsConst(panes))
        probe().trimmedPanes() << window->findChild<QPlainTextEdit *>(name);
    probe().showTrimmedPanes();
    QLabel *label = window->statusbar->findChild<QLabel *>(QStringLiteral("trimNote"));
    QVERIFY(label);
    QCOMPARE(label->toolTip(), note);

    auto fits = [&] {
        const QString shown = label->text();
        const int room = label->width();
        if (label->fontMetrics().horizontalAdvance(note) <= room)
            return shown == note;
        return shown.endsWith(QChar(0x2026)) && note.startsWith(shown.chopped(1))
            && label->fontMetrics().horizontalAdvance(shown) <= room;
    };
    QTRY_VERIFY2(fits(), qPrintable(label->text()));
    label->resize(label->fontMetrics().horizontalAdvance(note) / 3, label->height());
    QVERIFY2(fits() && label->text() != note, qPrintable(label->text()));
    label->resize(label->fontMetrics().horizontalAdvance(note) + 10, label->height());
    QCOMPARE(label->text(), note);
    QCOMPARE(label->toolTip(), note);
}

// Blocks of a wrapped line and a short one from a peer, one at a time: the
// scroll bar that comes narrows the pane, and the lines wrap again after the
// view went to the end. The Received pane's view follows every block.
void TestSendReceive::receivedPaneFollowsWrappedBlocks()
{
    QTcpSocket *peer = connectPeer(listenServerRoad());
    QVERIFY(peer);
    QPlainTextEdit *pane = window->textBrowser_2;
    const QScrollBar *scroll = pane->verticalScrollBar();
    QVERIFY(!scroll->isVisible());
    // Lines that fill whole lines of the pane before the scroll bar comes wrap again once it does.
    const int perLine = int(pane->viewport()->width() - 2 * pane->document()->documentMargin())
        / pane->fontMetrics().horizontalAdvance(QLatin1Char('x'));
    QString expected;
    for (int n = 0; n < 200; ++n) {
        const int length = n < 10 ? perLine * (1 + n % 2) : 1 + n * 37 % 120;
        const QString block = QString(length, QLatin1Char('x')) + QStringLiteral("\nblock %1").arg(n);
        expected += block + QLatin1Char('\n');
        peer->write(block.toLatin1());
        QTRY_COMPARE_WITH_TIMEOUT(pane->toPlainText().size(), expected.size(), waitMs);
        QTRY_VERIFY2(
            scroll->value() == scroll->maximum(),
            qPrintable(QStringLiteral("after block %1: %2 of %3").arg(n).arg(scroll->value()).arg(scroll->maximum())));
    }
    QCOMPARE(pane->toPlainText(), expected);
    QVERIFY2(scroll->maximum() > 200, qPrintable(QString::number(scroll->maximum())));
}

void TestSendReceive::receivedBlock_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("hex");
    QTest::addColumn<QString>("expected");

    QTest::newRow("text") << QByteArray("AB") << false << "AB\n";
    QTest::newRow("hex") << QByteArray("AB") << true << "41 42 \n";
    QTest::newRow("text, zero byte") << QByteArray("A\0B", 3) << false << "A0B\n";
    QTest::newRow("hex, ends in LF") << QByteArray("A\n") << true << "41 0a\n\n\n";
    QTest::newRow("text, not UTF-8") << QByteArray("\xff") << false << QString(QChar(0xfffd)) + "\n";
    QTest::newRow("text, byte-order mark dropped") << QByteArray("\xef\xbb\xbf"
                                                                 "A")
                                                   << false << "A\n";
}

void TestSendReceive::receivedBlock()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, hex);
    QFETCH(QString, expected);

    QTcpSocket *peer = connectPeer(listenServerRoad());
    QVERIFY(peer);
    window->checkBox_2->setChecked(hex);
    peer->write(bytes);

    QTRY_COMPARE_WITH_TIMEOUT(window->textBrowser_2->toPlainText(), expected, waitMs);
}

void TestSendReceive::allByteValuesReadBack()
{
    QTcpSocket *peer = connectPeer(listenServerRoad());
    QVERIFY(peer);
    window->checkBox_2->setChecked(true);

    QByteArray all(256, Qt::Uninitialized);
    for (int value = 0; value < 256; ++value)
        all[value] = char(value);
    peer->write(all);

    QTRY_COMPARE_WITH_TIMEOUT(parseHex(window->textBrowser_2->toPlainText()), all, waitMs);
}

// Older accepted peers and the client road are read too, each from its own socket.
void TestSendReceive::everyPeerIsHeard()
{
    const quint16 port = listenServerRoad();
    QTcpSocket *first = connectPeer(port);
    QVERIFY(first);
    QTcpSocket *second = connectPeer(port);
    QVERIFY(second);
    QTcpServer server;
    QTcpSocket *client = connectClientRoad(server);
    QVERIFY(client);
    QPlainTextEdit *pane = window->textBrowser_2;

    first->write("one");
    QTRY_COMPARE_WITH_TIMEOUT(pane->toPlainText(), QStringLiteral("one\n"), waitMs);
    QCOMPARE(probe().lastReadSocket()->peerPort(), first->localPort());

    second->write("two");
    QTRY_COMPARE_WITH_TIMEOUT(pane->toPlainText(), QStringLiteral("one\ntwo\n"), waitMs);
    QCOMPARE(probe().lastReadSocket(), probe().serverConnection());

    client->write("three");
    QTRY_COMPARE_WITH_TIMEOUT(pane->toPlainText(), QStringLiteral("one\ntwo\nthree\n"), waitMs);
    QCOMPARE(probe().lastReadSocket(), probe().clientSocket());
}

void TestSendReceive::callFromNoSocket()
{
    window->lineEdit_7->setText(QStringLiteral("reply"));
    window->checkBox->setChecked(true);

    // Nothing open: nothing shown, nothing chosen, no reply armed.
    QTcpSocket *before = probe().lastReadSocket();
    probe().invoke("readSocket");
    QCoreApplication::processEvents();
    QCOMPARE(probe().lastReadSocket(), before);
    QCOMPARE(window->textBrowser_2->toPlainText(), QString());
    QCOMPARE(window->textBrowser->toPlainText(), QString());

    // With the accepted connection open and nothing waiting: an empty line, and a reply.
    QTcpSocket *peer = connectPeer(listenServerRoad());
    QVERIFY(peer);
    probe().invoke("readSocket");
    QCOMPARE(probe().lastReadSocket(), probe().serverConnection());
    QCOMPARE(window->textBrowser_2->toPlainText(), QStringLiteral("\n"));
    QByteArray reply;
    QVERIFY(readExactly(peer, reply, 5));
    QCOMPARE(reply, QByteArray("reply"));
}

// A read that hands out less than it was asked for is followed by reads for
// what is left, so the block keeps its bound.
void TestSendReceive::shortReadKeepsTheBlockBound()
{
    QByteArray data(200 * 1024, 'x');
    ShortFirstRead device(data, 60000);
    probe().readBlock(&device);
    QCOMPARE(window->textBrowser_2->toPlainText().size(), 64 * 1024 + 1);
    QCOMPARE(device.bytesAvailable(), qint64(data.size() - 64 * 1024));
    device.close();
}

void TestSendReceive::autoReplyFollowsEachBlock()
{
    QTcpSocket *peer = connectPeer(listenServerRoad());
    QVERIFY(peer);
    window->lineEdit_7->setText(QStringLiteral("R%0D"));
    window->checkBox->setChecked(true);

    // What the Received pane held when each reply was echoed.
    QStringList receivedAtReply;
    QObject guard;
    connect(window->textBrowser, &QPlainTextEdit::textChanged, &guard,
            [&] { receivedAtReply << window->textBrowser_2->toPlainText(); });

    const int blocks = 5;
    QString expectedPane;
    QByteArray replies;
    for (int i = 0; i < blocks; ++i) {
        const QByteArray block = QByteArray("Q") + QByteArray::number(i);
        peer->write(block);
        expectedPane += QString::fromLatin1(block) + QLatin1Char('\n');
        QVERIFY(readExactly(peer, replies, 2 * (i + 1)));
        QCOMPARE(receivedAtReply.value(i), expectedPane);
    }
    QCOMPARE(replies, QByteArray("R\r").repeated(blocks));

    // Switched off: a further block is shown and gets no reply.
    window->checkBox->setChecked(false);
    peer->write("off");
    QTRY_COMPARE_WITH_TIMEOUT(window->textBrowser_2->toPlainText(), expectedPane + "off\n", waitMs);
    QCoreApplication::processEvents();
    QCOMPARE(readAfterMarker(peer), QByteArray());
}

void TestSendReceive::replyArmedBeforeSwitchingOffGoesOut()
{
    QTcpSocket *peer = connectPeer(listenServerRoad());
    QVERIFY(peer);
    window->lineEdit_7->setText(QStringLiteral("late"));
    window->spinBox_2->setValue(300);
    window->checkBox->setChecked(true);

    peer->write("q");
    QTRY_COMPARE_WITH_TIMEOUT(window->textBrowser_2->toPlainText(), QStringLiteral("q\n"), waitMs);
    for (bool on : {false, true, false})
        window->checkBox->setChecked(on);
    QVERIFY(!probe().autoRespond());

    QByteArray reply;
    QVERIFY(readExactly(peer, reply, 4));
    QCOMPARE(reply, QByteArray("late"));
}

void TestSendReceive::badEscapeInReplyWarnsEachTime()
{
    QTcpSocket *peer = connectPeer(listenServerRoad());
    QVERIFY(peer);
    window->lineEdit_7->setText(QStringLiteral("%zz"));
    window->checkBox->setChecked(true);

    peer->write("a");
    QTRY_COMPARE_WITH_TIMEOUT(catcher->count(), 1, waitMs);
    peer->write("b");
    QTRY_COMPARE_WITH_TIMEOUT(catcher->count(), 2, waitMs);

    for (const BoxRecord &box : catcher->boxes())
        QCOMPARE(box.title, QStringLiteral("Data Format Error"));
    QCOMPARE(window->textBrowser->toPlainText(), QStringLiteral("Send 4 Data Error - Data not sent\n\n").repeated(2));
    window->checkBox->setChecked(false);
    QCOMPARE(readAfterMarker(peer), QByteArray());
}

// While the format box is open, the replies that a talking peer brings fail
// without a box of their own: each would nest another box and event loop.
void TestSendReceive::oneFormatBoxAtATime()
{
    const quint16 port = listenServerRoad();
    QVERIFY(port);
    window->lineEdit_7->setText(QStringLiteral("%zz"));
    window->checkBox->setChecked(true);
    catcher.reset();
    BoxHolder holder;

    const QString failureLine = QStringLiteral("Send 4 Data Error - Data not sent\n\n");
    auto failures = [&] { return window->textBrowser->toPlainText().count(failureLine); };
    auto formatBoxesOpen = [] {
        int open = 0;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(widget);
            open += box && box->isVisible() && box->windowTitle() == QLatin1String("Data Format Error");
        }
        return open;
    };
    int mostOpen = 0;
    QElapsedTimer held;
    holder.opened = [&] {
        mostOpen = qMax(mostOpen, formatBoxesOpen());
        held.start();
    };
    // The first box stays open until twenty replies have failed meanwhile, or a second box shows.
    const int failuresWhileOpen = 20;
    holder.release = [&] { return mostOpen > 1 || failures() >= failuresWhileOpen || held.elapsed() > 30000; };

    int calls = 0;
    QObject guard;
    connect(window->textBrowser_2->document(), &QTextDocument::contentsChange, &guard,
            [&](int, int, int added) { calls += added > 0; });

    TickingPeer peer(port, 60000);
    const PeerStopper stopper{peer};
    peer.start();
    QTRY_VERIFY_WITH_TIMEOUT(mostOpen > 1 || failures() >= failuresWhileOpen, 40000);
    QCOMPARE(mostOpen, 1);
    QVERIFY(holder.seen.size() >= 1);
    QCOMPARE(holder.seen.first(),
             QStringLiteral("Data Format Error | There are some invaild Hex values in the data to be sent\n\n"
                            "Please fix the data and try again\n"));

    // Every block read and every reply failed: one failure line each, and nothing written.
    peer.quiet = true;
    QTRY_VERIFY_WITH_TIMEOUT(charactersBesideLineBreaks(window->textBrowser_2) == peer.blocks && failures() == calls
                                 && !QApplication::activeModalWidget(),
                             waitMs);
    QCOMPARE(window->textBrowser->toPlainText(), failureLine.repeated(calls));
    QVERIFY(!probe().lastSend().valid);
    QCOMPARE(probe().lastSend().bytes, QByteArray("%zz"));
    window->lineEdit_3->setText(QStringLiteral("#end"));
    window->pushButton_8->click();
    QTRY_COMPARE_WITH_TIMEOUT(qint64(peer.received), qint64(4), waitMs);
    QCOMPARE(mostOpen, 1);

    // Once it is closed, the next bad send shows it again.
    const int shown = holder.seen.size();
    window->pushButton_6->click();
    QCOMPARE(holder.seen.size(), shown + 1);
    window->pushButton_7->click();
}

void TestSendReceive::replyKeepsTheBytesOfAPeerThatWent_data()
{
    QTest::addColumn<bool>("reset"); // the peer's close discards its end at once
    QTest::addColumn<bool>("onGettingAReply");
    QTest::addColumn<int>("replies");

    // The window has not run its event loop since the bytes and the close came.
    QTest::newRow("reset before the reply") << true << false << 1;
    QTest::newRow("close before two replies") << false << false << 2;
    // The peer sends and resets on getting the first reply, while the window
    // sends the second.
    QTest::newRow("reset while a reply goes out") << true << true << 2;
}

// The reply fails against a peer that has gone; the bytes it sent before
// going are shown all the same, and its close brings its box and Stop.
void TestSendReceive::replyKeepsTheBytesOfAPeerThatWent()
{
    QFETCH(bool, reset);
    QFETCH(bool, onGettingAReply);
    QFETCH(int, replies);

    QTcpSocket *peer = connectPeer(listenServerRoad());
    QVERIFY(peer);
    QTcpSocket *windowEnd = probe().serverConnection();
    window->lineEdit_7->setText(QStringLiteral("R"));
    const QByteArray sent("sent before going");

    auto leave = [&] {
        peer->write(sent);
        peer->flush();
        if (reset) {
            const linger now{1, 0};
            ::setsockopt(int(peer->socketDescriptor()), SOL_SOCKET, SO_LINGER, &now, sizeof now);
            peer->abort();
        } else {
            peer->disconnectFromHost();
        }
        return closeHasArrived(windowEnd);
    };

    QObject guard;
    bool left = false;
    int echoed = 0;
    if (onGettingAReply) {
        connect(peer, &QTcpSocket::readyRead, &guard, [&] {
            if (!std::exchange(left, true))
                QVERIFY(leave());
        });
        // Each reply but the last brings the next once its echo is shown.
        connect(window->textBrowser, &QPlainTextEdit::textChanged, &guard, [&] {
            if (++echoed < replies)
                QTimer::singleShot(0, &guard, [&] { probe().invoke("send4"); });
        });
        probe().invoke("send4");
    } else {
        left = true;
        QVERIFY(leave());
        for (int i = 0; i < replies; ++i)
            probe().invoke("send4");
    }

    QTRY_VERIFY_WITH_TIMEOUT(left && !window->pushButton_7->isEnabled(), waitMs);
    QTRY_COMPARE_WITH_TIMEOUT(window->textBrowser_2->toPlainText(), QString::fromLatin1(sent) + "\n", waitMs);
    QCOMPARE(catcher->texts(), QStringList{"Halvecroft | The remote host closed the connection"});
}

namespace {

// Small enough that a few dozen sends fill what the window's system holds for
// the connection and what the peer's system takes in; the system makes the
// peer's the least it allows.
const int windowSendBuffer = 4096;
const int peerReceiveBuffer = 1;

// A descriptor the case owns: the test's end of a connection stays a plain
// descriptor, since a toolkit socket would read whatever arrives as soon as
// the event loop runs, and this peer must hold back.
struct Descriptor
{
    int fd = -1;
    Descriptor() = default;
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

sockaddr_in loopbackAddress(quint16 port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

// The receive buffer is set before the connection is made, so the window
// scale this end offers stays small, and with it what the window may send
// ahead of the peer's reads.
int smallReceiveSocket()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &peerReceiveBuffer, sizeof peerReceiveBuffer);
    return fd;
}

quint16 localPort(int fd)
{
    sockaddr_in address{};
    socklen_t size = sizeof address;
    return ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size) == 0 ? ntohs(address.sin_port) : 0;
}

// Send number i: its number, then letters in a run that starts where the
// number says, so every send and every piece of one shows where it belongs.
QByteArray numberedLine(int i)
{
    QByteArray line = QByteArray::number(i).rightJustified(4, '0') + ' ';
    const int size = 100 + (i * 37) % 101;
    while (line.size() < size)
        line.append(char('a' + (i + line.size()) % 26));
    return line;
}

// How the bytes a peer got differ from the sends, each ended by a line feed;
// empty when they do not.
QString streamFault(const QByteArray &got, const QList<QByteArray> &sends)
{
    QByteArray expected;
    for (const QByteArray &line : sends)
        expected += line + '\n';
    if (got == expected)
        return QString();

    QStringList notes;
    const int lost = expected.size() - got.size();
    if (lost > 0)
        notes << QStringLiteral("%1 bytes lost").arg(lost);
    else if (lost < 0)
        notes << QStringLiteral("%1 bytes more than sent").arg(-lost);
    int at = 0;
    while (at < got.size() && at < expected.size() && got[at] == expected[at])
        ++at;
    int send = 0;
    for (int end = sends.value(0).size() + 1; send < sends.size() && end <= at; ++send)
        end += sends.value(send + 1).size() + 1;
    notes << QStringLiteral("first difference at byte %1, in send %2").arg(at).arg(send);

    // The first line that is no whole send, and the first whole send that
    // comes after a later one.
    QString broken;
    int latest = -1;
    const QList<QByteArray> lines = got.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        const QByteArray &line = lines[i];
        if (i == lines.size() - 1 && line.isEmpty())
            break;
        bool numbered = false;
        const int number = line.left(4).toInt(&numbered);
        if (!numbered || line != numberedLine(number)) {
            if (broken.isEmpty()) {
                const QByteArray own = numberedLine(number);
                int from = 0;
                while (numbered && from < line.size() && from < own.size() && line[from] == own[from])
                    ++from;
                broken = QStringLiteral("a broken line after send %1, from its character %2 on: %3")
                             .arg(latest)
                             .arg(from)
                             .arg(QString::fromLatin1(line.mid(from, 60)));
            }
            continue;
        }
        if (number <= latest) {
            notes << QStringLiteral("send %1 arrives after send %2").arg(number).arg(latest);
            break;
        }
        latest = number;
    }
    if (!broken.isEmpty())
        notes << broken;
    return notes.join(QStringLiteral("; "));
}

// Takes the bytes the window's socket holds unwritten as each send starts and
// once it has echoed: a send that starts with none and leaves some is one the
// system took only in part, and one that starts with some and leaves fewer
// than it added met room in the system while the toolkit held bytes.
class SendWatch : public QObject
{
public:
    SendWatch(QTcpSocket *socket, QPlainTextEdit *sentPane)
        : socket(socket)
    {
        connect(sentPane, &QPlainTextEdit::textChanged, this, &SendWatch::echoed);
    }

    // A reply with no delay starts as a queued call to the window.
    bool queuedCallsStartSends = false;
    qint64 size = 0; // the bytes of the coming send; 0: watch none

    int sends = 0;
    int takenInPart = 0;
    int whileHeld = 0;
    int whileHeldWithRoom = 0;

    // What the peer does as each send starts.
    std::function<void()> peerTurn;

    void starting()
    {
        if (size <= 0)
            return;
        if (peerTurn)
            peerTurn();
        held = socket->bytesToWrite();
        pending = true;
    }

    QString figures() const
    {
        return QStringLiteral("of %1 sends, %2 found the toolkit holding nothing and left part of themselves in it; "
                              "%3 found it holding bytes, and at %4 of these the system took bytes")
            .arg(sends)
            .arg(takenInPart)
            .arg(whileHeld)
            .arg(whileHeldWithRoom);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (queuedCallsStartSends && event->type() == QEvent::MetaCall)
            starting();
        return false;
    }

private:
    void echoed()
    {
        if (!std::exchange(pending, false))
            return;
        const qint64 left = socket->bytesToWrite();
        ++sends;
        if (held == 0 && left > 0 && left < size)
            ++takenInPart;
        if (held > 0)
            ++whileHeld;
        if (held > 0 && left < held + size)
            ++whileHeldWithRoom;
    }

    QTcpSocket *socket;
    qint64 held = 0;
    bool pending = false;
};

} // namespace

void TestSendReceive::slowReaderGetsEverySendOnceInOrder_data()
{
    QTest::addColumn<bool>("clientRoad");
    QTest::addColumn<bool>("replies"); // auto-respond replies; else clicks of Send 1
    QTest::addColumn<bool>("readAllAtOnce"); // else a little before each send

    for (bool clientRoad : {false, true}) {
        for (bool replies : {false, true}) {
            for (bool readAllAtOnce : {false, true})
                QTest::addRow("%s, %s, %s", clientRoad ? "client road" : "accepted connection",
                              replies ? "replies" : "clicks", readAllAtOnce ? "read all at once" : "read slowly")
                    << clientRoad << replies << readAllAtOnce;
        }
    }
}

// With the window's system buffer full and a peer slow to read, a send goes
// partly to the system and its rest to the toolkit, and the sends behind it
// wait in the toolkit until the system takes more: the peer gets every byte
// once, in the order of the sends. The peer sends a byte before each send,
// so the window reads before it writes, as with any talking peer.
void TestSendReceive::slowReaderGetsEverySendOnceInOrder()
{
    QFETCH(bool, clientRoad);
    QFETCH(bool, replies);
    QFETCH(bool, readAllAtOnce);

    Descriptor listener;
    Descriptor peer;
    QTcpSocket *windowEnd = nullptr;
    if (clientRoad) {
        listener.fd = smallReceiveSocket();
        const sockaddr_in address = loopbackAddress(0);
        QVERIFY(::bind(listener.fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0);
        QVERIFY(::listen(listener.fd, 1) == 0);
        window->spinBox->setValue(localPort(listener.fd));
        probe().invoke("createSocket");
        windowEnd = probe().clientSocket();
        QCOMPARE(windowEnd->state(), QAbstractSocket::ConnectedState);
        // An accepted socket takes the listener's receive buffer.
        peer.fd = ::accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC);
    } else {
        const quint16 port = listenServerRoad();
        QVERIFY(port);
        peer.fd = smallReceiveSocket();
        const sockaddr_in address = loopbackAddress(port);
        QVERIFY(::connect(peer.fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0);
        const quint16 peerPort = localPort(peer.fd);
        MainWindowProbe p = probe();
        QVERIFY(QTest::qWaitFor(
            [&] {
                return p.serverConnection()->state() == QAbstractSocket::ConnectedState
                    && p.serverConnection()->peerPort() == peerPort;
            },
            waitMs));
        windowEnd = p.serverConnection();
    }
    QVERIFY(peer.fd >= 0);
    // The peer's blocks go out at once, not held back until the window acknowledges the last.
    const int noDelay = 1;
    QCOMPARE(::setsockopt(peer.fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay), 0);
    QCOMPARE(::setsockopt(int(windowEnd->socketDescriptor()), SOL_SOCKET, SO_SNDBUF, &windowSendBuffer,
                          sizeof windowSendBuffer),
             0);

    QByteArray got;
    const qint64 everything = std::numeric_limits<qint64>::max();
    auto readAtMost = [&](qint64 most) {
        char buffer[16 * 1024];
        while (most > 0) {
            const ssize_t size = ::recv(peer.fd, buffer, size_t(qMin<qint64>(most, sizeof buffer)), MSG_DONTWAIT);
            if (size <= 0)
                return;
            got.append(buffer, int(size));
            most -= size;
        }
    };

    SendWatch watch(windowEnd, window->textBrowser);
    watch.queuedCallsStartSends = replies;
    window->installEventFilter(&watch);
    QSignalSpy echoes(window->textBrowser, &QPlainTextEdit::textChanged);
    window->checkBox_4->setChecked(!replies); // Send 1's LF
    window->checkBox_9->setChecked(replies); // Send 4's LF
    window->checkBox->setChecked(replies);

    QList<QByteArray> sends;
    auto sendNext = [&] {
        const QByteArray line = numberedLine(sends.size());
        sends << line;
        watch.size = line.size() + 1;
        window->lineEdit_2->setText(QString::fromLatin1(line));
        window->lineEdit_7->setText(QString::fromLatin1(line));
        // A block from the peer brings a reply, and before a click it is only
        // read. Either way its segment brings the window's system the peer's
        // acknowledgement and window at once: with them, the system here
        // takes part of a send as it fills, where it would mostly refuse a
        // whole one.
        if (::send(peer.fd, "q", 1, MSG_NOSIGNAL) != 1)
            return false;
        if (replies)
            return echoes.wait(waitMs);
        watch.starting();
        window->pushButton_3->click();
        QCoreApplication::processEvents();
        return true;
    };

    // The peer reads nothing while the toolkit holds no bytes; once it does,
    // the peer reads as each send starts, all it can get or a little. So the
    // system's buffer fills again and again, and a send meets room there
    // while the toolkit still holds bytes.
    watch.peerTurn = [&] {
        if (windowEnd->bytesToWrite() > 0)
            readAtMost(readAllAtOnce ? everything : 256);
    };
    const int sendCount = 400;
    for (int i = 0; i < sendCount; ++i)
        QVERIFY2(sendNext(), qPrintable(QStringLiteral("send %1 not echoed").arg(i)));
    watch.size = 0;

    // All the window sent is here once the toolkit holds none of it, the
    // peer's system has acknowledged every byte, and the peer has read it.
    const int windowDescriptor = int(windowEnd->socketDescriptor());
    QVERIFY(QTest::qWaitFor(
        [&] {
            int unacknowledged = -1;
            const bool allSent = windowEnd->bytesToWrite() == 0
                && ::ioctl(windowDescriptor, SIOCOUTQ, &unacknowledged) == 0 && unacknowledged == 0;
            readAtMost(everything);
            return allSent;
        },
        waitMs));

    const QString fault = streamFault(got, sends);
    QVERIFY2(fault.isEmpty(), qPrintable(fault + QStringLiteral("; ") + watch.figures()));
    QVERIFY2(watch.takenInPart > 0 && watch.whileHeldWithRoom > 0, qPrintable(watch.figures()));
    QCOMPARE(windowEnd->bytesToWrite(), qint64(0));
    QCOMPARE(catcher->count(), 0);
}

// A flood of random bytes in hex, more than the pane holds: every byte reaches
// the pane in order, each bounded call keeps its reply and its own line break,
// the pane keeps the newest text within its bound, and the socket holds no
// more than its buffer while the peer is held back.
void TestSendReceive::noDataLost()
{
    const quint16 port = listenServerRoad();
    window->checkBox_2->setChecked(true);
    window->lineEdit_7->setText(QStringLiteral("PONG"));
    window->checkBox->setChecked(true);

    QRandomGenerator random(20240517);
    const QByteArray data = randomBytes(random, floodBytes);
    PaneRecord record(window->textBrowser_2);
    record.hex = true;

    // Each call is one insertion into the Received pane; each reply's echo must
    // find the block of its call complete, line break included.
    QObject guard;
    int calls = 0;
    int echoes = 0;
    int echoesInsideABlock = 0;
    qint64 mostBuffered = 0;
    QTextDocument *received = window->textBrowser_2->document();
    connect(received, &QTextDocument::contentsChange, &guard, [&](int, int, int added) {
        calls += added > 0;
        mostBuffered = qMax(mostBuffered, probe().serverConnection()->bytesAvailable());
    });
    connect(window->textBrowser->document(), &QTextDocument::contentsChange, &guard, [&] {
        ++echoes;
        echoesInsideABlock += received->lastBlock().length() != 1;
    });

    FloodPeer *peer = startFlood(port, data);
    QVERIFY(peer);
    QTRY_COMPARE_WITH_TIMEOUT(record.bytes.size(), data.size(), floodWaitMs);
    QCOMPARE(qint64(peer->sent), qint64(data.size()));
    QVERIFY2(calls > data.size() / (256 * 1024), "blocks are bounded");
    QVERIFY2(mostBuffered <= readBufferBytes, qPrintable(QString::number(mostBuffered)));

    // Every call's reply arrives; then a probe after the flood gets its own.
    QTRY_COMPARE_WITH_TIMEOUT(qint64(peer->received), 4 * qint64(calls), waitMs);
    const int callsBeforeProbe = calls;
    peer->sendProbe = true;
    QTRY_COMPARE_WITH_TIMEOUT(qint64(peer->received), 4 * qint64(callsBeforeProbe + 1), waitMs);
    QCOMPARE(calls, callsBeforeProbe + 1);
    QCOMPARE(echoes, calls);
    QCOMPARE(echoesInsideABlock, 0);
    QVERIFY(record.bytes == data + "probe");

    // Three characters a byte: more than the pane holds, so it kept the newest
    // whole lines, and the status bar says so.
    QVERIFY(received->characterCount() <= paneCharacterBound);
    const QString shown = window->textBrowser_2->toPlainText();
    QVERIFY(shown.endsWith(QStringLiteral("\n70 72 6f 62 65 \n")));
    const QByteArray kept = parseHex(shown);
    QVERIFY(kept.size() > data.size() / 3);
    QVERIFY(record.bytes.endsWith(kept));
    const QLabel *note = window->statusbar->findChild<QLabel *>(QStringLiteral("trimNote"));
    QVERIFY(note);
    QVERIFY2(note->text().contains(QLatin1String("Received")), qPrintable(note->text()));
}

// A flood of text with no line break at all: the pane holds every character,
// in order, with one line break per bounded call and nothing else.
void TestSendReceive::unbrokenTextKeepsItsLength()
{
    const quint16 port = listenServerRoad();
    QRandomGenerator random(20240519);
    const QByteArray data = randomText(random, floodBytes);

    FloodPeer *peer = startFlood(port, data);
    QVERIFY(peer);
    QPlainTextEdit *pane = window->textBrowser_2;
    // The user clicks at the top and selects all on the way: the text still goes in at the end.
    QTRY_VERIFY_WITH_TIMEOUT(charactersBesideLineBreaks(pane) > data.size() / 3, floodWaitMs);
    QTest::mouseClick(pane->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
    QTest::keyClick(pane, Qt::Key_A, Qt::ControlModifier);
    QTRY_COMPARE_WITH_TIMEOUT(charactersBesideLineBreaks(pane), qint64(data.size()), floodWaitMs);

    QString shown = pane->toPlainText();
    const int lineBreaks = pane->blockCount() - 1;
    QCOMPARE(shown.size(), data.size() + lineBreaks);
    QVERIFY(shown.endsWith(QLatin1Char('\n')));
    int longest = 0;
    for (QTextBlock block = pane->document()->begin(); block.isValid(); block = block.next())
        longest = qMax(longest, block.length() - 1);
    QVERIFY2(longest <= 128 * 1024, qPrintable(QString::number(longest)));
    shown.remove(QLatin1Char('\n'));
    QVERIFY(shown == QString::fromLatin1(data));
}

// Stop, clicked while the flood is still arriving, takes effect at once and
// nothing more is shown afterwards.
void TestSendReceive::stopDuringFlood()
{
    const quint16 port = listenServerRoad();
    window->checkBox_2->setChecked(true);
    QRandomGenerator random(20240520);
    const QByteArray data = randomBytes(random, floodBytes);

    FloodPeer *peer = startFlood(port, data);
    QVERIFY(peer);
    QPlainTextEdit *pane = window->textBrowser_2;
    QTRY_VERIFY_WITH_TIMEOUT(charactersBesideLineBreaks(pane) > 3 * 1024 * 1024, floodWaitMs);
    QTcpSocket *connection = probe().serverConnection();
    QVERIFY(peer->sent < data.size() || connection->bytesAvailable() > 0);

    QTimer::singleShot(0, window->pushButton_7, &QPushButton::click);
    QTRY_VERIFY_WITH_TIMEOUT(!window->pushButton_7->isEnabled(), waitMs);
    QVERIFY(window->pushButton_2->isEnabled());
    QVERIFY(!connection->isOpen());
    QVERIFY(!probe().tcpServer()->isListening());

    // The peer ends once it sees the close; meanwhile the event loop runs,
    // and a continuation left over would show more.
    const qint64 shownAtStop = charactersBesideLineBreaks(pane);
    QTRY_VERIFY_WITH_TIMEOUT(peer->isFinished(), waitMs);
    QCoreApplication::processEvents();
    QCOMPARE(charactersBesideLineBreaks(pane), shownAtStop);
    QVERIFY(shownAtStop < 3 * qint64(data.size()) - data.count('\n'));
}

// Closing the window while the flood is still arriving closes it, and the
// settings are written as at any close.
void TestSendReceive::closeDuringFloodSavesSettings()
{
    const quint16 port = listenServerRoad();
    window->checkBox_2->setChecked(true);
    const QString marker = QStringLiteral("closed during a flood");
    window->lineEdit_2->setText(marker);
    QRandomGenerator random(20240521);
    const QByteArray data = randomBytes(random, floodBytes);

    FloodPeer *peer = startFlood(port, data);
    QVERIFY(peer);
    QTRY_VERIFY_WITH_TIMEOUT(charactersBesideLineBreaks(window->textBrowser_2) > 3 * 1024 * 1024, floodWaitMs);
    QVERIFY(peer->sent < data.size() || probe().serverConnection()->bytesAvailable() > 0);

    QTimer::singleShot(0, window.get(), &QWidget::close);
    QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), waitMs);

    const QString connectionName = QStringLiteral("closeDuringFlood");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
        db.setDatabaseName(TestSupport::settingsPath());
        QVERIFY(db.open());
        QSqlQuery query(db);
        QVERIFY(query.exec(QStringLiteral("SELECT send1 FROM settings")));
        QVERIFY(query.next());
        QCOMPARE(query.value(0).toString(), marker);
    }
    QSqlDatabase::removeDatabase(connectionName);
}

void TestSendReceive::peerClosingAfterAFloodKeepsEveryByte_data()
{
    QTest::addColumn<bool>("autoRespond");
    QTest::addColumn<bool>("reset");
    QTest::newRow("no replies") << false << false;
    // Replies go on to the closed connection while its bytes are still shown.
    QTest::newRow("auto-respond") << true << false;
    // The window's buffer is full, so the look before a reply cannot take what
    // still waits in the system; the reply's write meets the reset.
    QTest::newRow("auto-respond, reset") << true << true;
}

// A peer that floods and then closes: the close brings its box and Stop,
// and the bytes that came before it are all shown all the same.
void TestSendReceive::peerClosingAfterAFloodKeepsEveryByte()
{
    QFETCH(bool, autoRespond);
    QFETCH(bool, reset);
    const quint16 port = listenServerRoad();
    window->checkBox_2->setChecked(true);
    window->lineEdit_7->setText(QStringLiteral("PONG"));
    window->checkBox->setChecked(autoRespond);
    QRandomGenerator random(20240522);
    const QByteArray data = randomBytes(random, floodBytes);

    PaneRecord record(window->textBrowser_2);
    record.hex = true;

    FloodPeer *peer = startFlood(port, data, true, reset);
    QVERIFY(peer);
    QTRY_VERIFY_WITH_TIMEOUT(!window->pushButton_7->isEnabled(), floodWaitMs);
    QCOMPARE(catcher->texts(), QStringList{"Halvecroft | The remote host closed the connection"});
    // Once Stop has run, what is left to show is at most the socket's buffer.
    QTRY_COMPARE_WITH_TIMEOUT(record.bytes.size(), data.size(), waitMs);
    QVERIFY(record.bytes == data);
    QVERIFY(peer->wait(waitMs));
}

HALVECROFT_TEST_MAIN(TestSendReceive)
#include "tst_sendreceive.moc"
