// Receive throughput and auto-respond round trip, against loopback peers.
// Prints figures; asserts nothing.
//
//   bench_receive [MiB [workloads]]      (default: 4 abc)

#include "bytecodec.h"
#include "mainwindow.h"
#include "mainwindowprobe.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

const int waitMs = 600000;

void removeSettings()
{
    QFile::remove(QCoreApplication::applicationDirPath() + QStringLiteral("/halvecroft.db"));
}

std::unique_ptr<MainWindow> freshWindow()
{
    removeSettings();
    auto w = std::make_unique<MainWindow>();
    for (QCheckBox *box : { w->checkBox, w->checkBox_2, w->checkBox_11, w->checkBox_9, w->checkBox_10 })
        box->setChecked(false);
    w->spinBox_2->setValue(0);
    w->lineEdit->setText(QStringLiteral("127.0.0.1"));
    w->textBrowser->clear();
    w->textBrowser_2->clear();
    w->show();
    return w;
}

// Runs the event loop until `done` holds.
bool runUntil(const std::function<bool()> &done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > waitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

QByteArray workload(char kind, int size)
{
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator random(7);
    for (int i = 0; i < size; ++i) {
        switch (kind) {
        case 'a': data[i] = (i % 64 == 63) ? '\n' : char('a' + i % 26); break;
        case 'b': data[i] = char(random.bounded(256)); break;
        default: data[i] = 'x'; break;
        }
    }
    return data;
}

struct ReceiveFigures
{
    double receiveSeconds = 0;
    double bareSeconds = 0;
    int blocks = 0;
    double paneHeight = 0;
    int paneWidth = 0;
};

// The window's client road reads from a peer of ours that sends `data` in one go.
ReceiveFigures measureReceive(const QByteArray &data, bool hex)
{
    ReceiveFigures figures;
    auto w = freshWindow();
    MainWindowProbe probe(*w);
    w->checkBox_2->setChecked(hex);

    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    w->spinBox->setValue(server.serverPort());

    // Made before the window's own route, so it sees each block's size first.
    std::vector<int> blockSizes;
    QObject::connect(probe.clientSocket(), &QTcpSocket::readyRead, [&] {
        blockSizes.push_back(int(probe.clientSocket()->bytesAvailable()));
    });
    probe.invoke("createSocket");
    server.waitForNewConnection(5000);
    std::unique_ptr<QTcpSocket> peer(server.nextPendingConnection());
    if (!peer) {
        std::fprintf(stderr, "no connection\n");
        return figures;
    }

    // Made after the window's route, so it runs once each block is shown.
    qint64 shown = 0;
    QElapsedTimer clock;
    QObject::connect(probe.clientSocket(), &QTcpSocket::readyRead, [&] {
        shown = 0;
        for (int size : blockSizes)
            shown += size;
        if (shown >= data.size())
            figures.receiveSeconds = clock.nsecsElapsed() / 1e9;
    });

    // Paced in 64 KiB writes: unpaced, the window reads blocks of megabytes,
    // and one such block that takes the pane past 2^23 px of height stalls
    // the toolkit's layout.
    const int chunk = 64 * 1024;
    int sent = 0;
    auto writeNext = [&] {
        if (sent >= data.size() || peer->bytesToWrite() > 0)
            return;
        const int size = qMin(chunk, data.size() - sent);
        peer->write(data.constData() + sent, size);
        sent += size;
    };
    QObject::connect(peer.get(), &QTcpSocket::bytesWritten, writeNext);
    clock.start();
    writeNext();
    if (!runUntil([&] { return shown >= data.size(); }))
        std::fprintf(stderr, "receive timed out\n");
    figures.blocks = int(blockSizes.size());
    figures.paneHeight = w->textBrowser_2->document()->size().height();
    figures.paneWidth = w->textBrowser_2->viewport()->width();

    // The same display text, block by block, into a bare pane of the same size and wrap.
    std::vector<QString> texts;
    int offset = 0;
    for (int size : blockSizes) {
        const QByteArray block = data.mid(offset, size);
        offset += size;
        texts.push_back(QString::fromUtf8(hex ? ByteCodec::hexForm(block, 10) : ByteCodec::textForm(block)));
    }
    QTextBrowser bare;
    bare.setWordWrapMode(QTextOption::WrapAnywhere);
    bare.resize(w->textBrowser_2->size());
    bare.show();
    QCoreApplication::processEvents();
    clock.restart();
    // The event loop runs between blocks, as it does for the window; without
    // it the pane's deferred layout is redone on every insert.
    for (const QString &text : texts) {
        bare.insertPlainText(text + QLatin1Char('\n'));
        bare.ensureCursorVisible();
        QCoreApplication::processEvents();
    }
    figures.bareSeconds = clock.nsecsElapsed() / 1e9;

    w->pushButton_7->click();
    return figures;
}

struct Latencies
{
    double median = 0;
    double p99 = 0;
};

Latencies summarise(std::vector<double> micros)
{
    std::sort(micros.begin(), micros.end());
    if (micros.empty())
        return {};
    return { micros[micros.size() / 2], micros[std::min(micros.size() - 1, micros.size() * 99 / 100)] };
}

// `pairs` requests of 4 bytes, each sent once the 4-byte reply to the last is in.
std::vector<double> roundTrips(QTcpSocket &peer, int pairs)
{
    std::vector<double> micros;
    QByteArray got;
    QElapsedTimer clock;
    QObject::connect(&peer, &QTcpSocket::readyRead, [&] {
        got += peer.readAll();
        while (got.size() >= 4 && int(micros.size()) < pairs) {
            got.remove(0, 4);
            micros.push_back(clock.nsecsElapsed() / 1e3);
            if (int(micros.size()) < pairs) {
                clock.restart();
                peer.write("ping");
            }
        }
    });
    clock.start();
    peer.write("ping");
    if (!runUntil([&] { return int(micros.size()) >= pairs; }))
        std::fprintf(stderr, "round trips timed out\n");
    QObject::disconnect(&peer, &QTcpSocket::readyRead, nullptr, nullptr);
    return micros;
}

void measureRoundTrips(int pairs)
{
    auto w = freshWindow();
    MainWindowProbe probe(*w);
    w->lineEdit_7->setText(QStringLiteral("pong"));
    w->checkBox->setChecked(true);
    w->spinBox->setValue(0);
    w->pushButton_2->click();

    QTcpSocket peer;
    peer.connectToHost(QHostAddress::LocalHost, probe.tcpServer()->serverPort());
    peer.waitForConnected(5000);
    runUntil([&] { return probe.serverConnection()->state() == QAbstractSocket::ConnectedState; });
    const Latencies window = summarise(roundTrips(peer, pairs));
    w->pushButton_7->click();

    // A plain echo on a bare server, for scale.
    QTcpServer echo;
    echo.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&echo, &QTcpServer::newConnection, [&] {
        QTcpSocket *socket = echo.nextPendingConnection();
        QObject::connect(socket, &QTcpSocket::readyRead, [socket] { socket->write(socket->readAll()); });
    });
    QTcpSocket echoPeer;
    echoPeer.connectToHost(QHostAddress::LocalHost, echo.serverPort());
    echoPeer.waitForConnected(5000);
    const Latencies plain = summarise(roundTrips(echoPeer, pairs));

    std::printf("\nauto-respond round trip, %d pairs, delay 0 (microseconds)\n", pairs);
    std::printf("  %-22s median %8.1f   p99 %8.1f\n", "window, Send 4 reply", window.median, window.p99);
    std::printf("  %-22s median %8.1f   p99 %8.1f\n", "plain socket echo", plain.median, plain.p99);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Past about 2^23 px of text height the pane's layout can stall for good;
    // at the window's fixed width 4 MiB of hex stays well below that.
    const int mib = argc > 1 ? QByteArray(argv[1]).toInt() : 4;
    const int size = mib * 1024 * 1024;
    const QByteArray chosen = argc > 2 ? QByteArray(argv[2]) : QByteArray("abc");

    std::printf("command: %s %d %s   (QT_QPA_PLATFORM=%s)\n", argv[0], mib, chosen.constData(),
                qgetenv("QT_QPA_PLATFORM").constData());
    std::printf("\nreceive throughput, %d MiB from a loopback peer (MB/s of received bytes)\n", mib);
    std::printf("  %-30s %-5s %8s %8s %6s %7s %10s %10s\n", "workload", "mode", "receive", "bare", "ratio", "blocks",
                "s per MB", "pane px");

    struct Workload { char kind; const char *name; };
    const Workload workloads[] = {
        { 'a', "(a) text, LF every 64 bytes" },
        { 'b', "(b) random bytes" },
        { 'c', "(c) one unbroken run of 'x'" },
    };
    double secondsPerMbA[2] = { 0, 0 };
    for (const Workload &load : workloads) {
        if (!chosen.contains(load.kind))
            continue;
        const QByteArray data = workload(load.kind, size);
        for (bool hex : { false, true }) {
            const ReceiveFigures f = measureReceive(data, hex);
            const double mb = size / 1e6;
            const double perMb = f.receiveSeconds / mb;
            if (load.kind == 'a')
                secondsPerMbA[hex] = perMb;
            std::printf("  %-30s %-5s %8.2f %8.2f %6.2f %7d %10.3f %4dx%-7.0f", load.name, hex ? "hex" : "text",
                        mb / f.receiveSeconds, mb / f.bareSeconds, f.bareSeconds / f.receiveSeconds, f.blocks, perMb,
                        f.paneWidth, f.paneHeight);
            if (load.kind == 'c')
                std::printf("   (%.2fx the per-MB time of (a))", perMb / secondsPerMbA[hex]);
            std::printf("\n");
            std::fflush(stdout);
        }
    }

    measureRoundTrips(1000);
    removeSettings();
    return 0;
}
