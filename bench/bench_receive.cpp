// Receive throughput, memory, responsiveness and the auto-respond round trip,
// against loopback peers. Prints figures; asserts nothing.
//
//   bench_receive [MiB [LONG_MiB]]    (defaults 64 and 1024)
//
// A long part that LONG_MiB makes smaller than 1 MiB is skipped, with a line
// saying so.
//
// Each part runs in a process of its own (the program starts itself again
// with one of the options below), so each peak resident memory figure is
// that part's alone. Each part prints the command that runs it alone first.
//
//   bench_receive --bare KIND
//   bench_receive --receive KIND MiB BARE_MBPS [SENT_LINES]
//   bench_receive --roundtrip
//   bench_receive --spaced
//
// and only on their own, not in the full run:
//
//   bench_receive --copy FORM
//   bench_receive --peers [COUNT [THREADS [GAP_US]]]   (defaults 10000, 16, 0)
//   bench_receive --pingpong PAIRS
//
// KIND: a (text, a line break every 64 bytes), b (random bytes in hex),
// c (text with no line break); past the pane's bound also d (a line break
// every 128 bytes: both bounds at once, the most memory a full pane takes) and
// e (every 4 bytes: the line bound). The long runs go past the pane's bound and
// compare the rate and memory while the pane fills with those once it is full.
//
// FORM: t (a full text pane, lines of 64 bytes) or h (a full hex pane): Ctrl+A,
// Ctrl+C and reading the copy back, with the event loop's longest stall.
// Under X11 (QT_QPA_PLATFORM=xcb and xclip on the path) another program also
// reads the clipboard and the primary selection.
//
// --peers: short-lived peers, each sends "hi<n>;" and closes at once, every
// third with a reset, against the window listening with auto-respond on and
// delay 0; counts the payloads never shown and the system's listen overflows.
// GAP_US is each thread's pause between its peers: peers faster than the
// window shows them fill the system's queue of waiting connections to its cap.
// The first remote-close box is left open, as a user away from the screen
// would, so the rest is served inside it.
//
// SENT_LINES fills the Sent pane first with that many reply lines, one at a
// time as auto-respond leaves them, so both panes are full. BARE_MBPS 0: no
// bare reference, and no figures against it.
//
// --pingpong gives both panes one short line per block, as two consoles
// answering each other do; 655360 pairs pass the line bound of both.

#include "bytecodec.h"
#include "mainwindow.h"
#include "mainwindowprobe.h"
#include "peerthread.h"
#include "testsupport.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QMimeData>
#include <QMutex>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const int waitMs = 900000;
const qint64 MiB = 1024 * 1024;
const qint64 sliceBytes = 8 * MiB;
const int bareBytes = 2 * MiB;
// The window shows at most this much per call, so the bare reference gets
// the same text in blocks of the same size.
const int blockBytes = 64 * 1024;
// The panes' line bound: a pane given one line fewer is at its fullest.
const int paneLines = 512 * 1024;

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Resident memory from /proc/self/status, in bytes: "VmRSS" or "VmHWM" (the peak).
qint64 memoryBytes(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

std::unique_ptr<MainWindow> freshWindow()
{
    TestSupport::removeSettings();
    auto w = std::make_unique<MainWindow>();
    for (QCheckBox *box : {w->checkBox, w->checkBox_2, w->checkBox_11, w->checkBox_9, w->checkBox_10})
        box->setChecked(false);
    w->spinBox_2->setValue(0);
    w->lineEdit->setText(QStringLiteral("127.0.0.1"));
    w->textBrowser->clear();
    w->textBrowser_2->clear();
    w->show();
    return w;
}

// Runs the event loop until `done` holds.
bool runUntil(const std::function<bool()> &done, int limitMs = waitMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

// The workloads, made piece by piece so that no copy of the whole is held.
class Workload
{
public:
    explicit Workload(char kind)
        : kind(kind)
        , random(7)
    {
    }

    void fill(char *data, int size)
    {
        if (kind == 'b') {
            // Sizes are multiples of 4 here.
            random.fillRange(reinterpret_cast<quint32 *>(data), size / 4);
            offset += size;
            return;
        }
        const int line = lineLength();
        for (int i = 0; i < size; ++i, ++offset)
            data[i] = (line && offset % line == line - 1) ? '\n' : char('a' + offset % 26);
    }

    bool hex() const { return kind == 'b'; }

    // Text kinds: bytes per line, line break included; 0 for none.
    int lineLength() const
    {
        switch (kind) {
        case 'a':
            return 64;
        case 'd':
            return 128;
        case 'e':
            return 4;
        default:
            return 0;
        }
    }

    // The received bytes that `shown` payload characters (neither blanks nor line breaks) stand for.
    qint64 bytesOf(qint64 shown) const
    {
        if (hex())
            return shown / 2;
        const int line = lineLength();
        return line ? shown * line / (line - 1) : shown;
    }

    const char *name() const
    {
        switch (kind) {
        case 'a':
            return "(a) text, a line break every 64 bytes, text display";
        case 'b':
            return "(b) random bytes, hex display";
        case 'd':
            return "(d) text, a line break every 128 bytes, text display";
        case 'e':
            return "(e) text, a line break every 4 bytes, text display";
        default:
            return "(c) text with no line break, text display";
        }
    }

private:
    char kind;
    QRandomGenerator random;
    qint64 offset = 0;
};

// A loopback peer that sends `total` bytes at full speed once told to go.
class FloodPeer : public PeerThread
{
public:
    FloodPeer(quint16 port, char kind, qint64 total)
        : PeerThread(port, waitMs)
        , kind(kind)
        , total(total)
    {
    }

    std::atomic<bool> go{false};
    std::atomic<qint64> sent{0};
    // The last bytes sent, once all are sent.
    QMutex tailMutex;
    QByteArray tail;

protected:
    void talk(QTcpSocket &socket) override
    {
        while (!go && alive(socket))
            socket.waitForReadyRead(5);
        Workload workload(kind);
        QByteArray chunk(256 * 1024, Qt::Uninitialized);
        qint64 offset = 0;
        while (offset < total && alive(socket)) {
            const int size = int(qMin<qint64>(chunk.size(), total - offset));
            workload.fill(chunk.data(), size);
            socket.write(chunk.constData(), size);
            offset += size;
            while (socket.bytesToWrite() > 1024 * 1024 && alive(socket))
                socket.waitForBytesWritten(20);
            sent = offset - socket.bytesToWrite();
        }
        {
            QMutexLocker lock(&tailMutex);
            tail = chunk.left(int(total - (offset - qMin<qint64>(chunk.size(), total)))).right(16);
        }
        while (socket.bytesToWrite() > 0 && alive(socket))
            socket.waitForBytesWritten(20);
        sent = offset - socket.bytesToWrite();
        while (alive(socket)) {
            socket.waitForReadyRead(20);
            socket.readAll();
        }
    }

private:
    const char kind;
    const qint64 total;
};

// Sends a two-byte probe every 250 ms once told to go, and notes when each
// went out and when each 4-byte reply came back.
class ProbePeer : public PeerThread
{
public:
    explicit ProbePeer(quint16 port)
        : PeerThread(port, waitMs)
    {
    }

    std::atomic<bool> go{false};
    std::atomic<bool> stopProbing{false};

    QMutex mutex;
    std::vector<qint64> sentNs; // by probe number
    std::vector<qint64> replyNs; // by reply number

    static QByteArray probeBytes(int number)
    {
        // Never 0A, which the hex form breaks a line at.
        return QByteArray(1, char(0x40 + number / 64)) + char(0x40 + number % 64);
    }
    static int probeNumber(int high, int low) { return (high - 0x40) * 64 + (low - 0x40); }

protected:
    void talk(QTcpSocket &socket) override
    {
        while (!go && alive(socket))
            socket.waitForReadyRead(5);
        qint64 nextProbe = nowNs();
        qint64 replyBytes = 0;
        while (alive(socket)) {
            if (!stopProbing && nowNs() >= nextProbe) {
                QMutexLocker lock(&mutex);
                const int number = int(sentNs.size());
                sentNs.push_back(nowNs());
                socket.write(probeBytes(number));
                socket.flush();
                nextProbe += 250 * 1000 * 1000;
            }
            socket.waitForReadyRead(1);
            const qint64 at = nowNs();
            replyBytes += socket.readAll().size();
            QMutexLocker lock(&mutex);
            while (qint64(replyNs.size()) < replyBytes / 4)
                replyNs.push_back(at);
        }
    }
};

// The window on its server road, an accepted flood peer, and for (b) a
// newer accepted probe peer, which thereby gets every auto-respond reply.
void measureReceive(char kind, qint64 total, double bareMbps, int sentLines)
{
    auto w = freshWindow();
    MainWindowProbe probe(*w);
    Workload shape(kind);
    for (int n = 0; n < sentLines; ++n) {
        probe.displaySent(shape.hex() ? QStringLiteral("70 6f 6e 67 ") : QStringLiteral("pong"));
        if (n % 64 == 0)
            QCoreApplication::processEvents();
    }
    w->checkBox_2->setChecked(shape.hex());
    w->spinBox->setValue(0);
    w->pushButton_2->click();
    const quint16 port = probe.tcpServer()->serverPort();
    QPlainTextEdit *pane = w->textBrowser_2;
    QTextDocument *document = pane->document();

    // Counts the received bytes shown, from the characters each call adds,
    // and the calls, each one edit of the pane.
    qint64 payload = 0;
    int calls = 0;
    qint64 start = 0;
    std::vector<double> sliceEnds; // seconds since the start
    auto shownBytes = [&] { return shape.bytesOf(payload); };
    // Resident memory at each slice's end, and the slice in which the pane first dropped its older half.
    std::vector<qint64> sliceRss;
    std::vector<qint64> slicePeak;
    int firstDropSlice = -1;
    QObject::connect(document, &QTextDocument::contentsChange, [&](int position, int removed, int added) {
        if (removed > 0 && added == 0) {
            if (firstDropSlice < 0)
                firstDropSlice = int(sliceEnds.size());
            return;
        }
        ++calls;
        QTextCursor cursor(document);
        cursor.setPosition(position);
        cursor.setPosition(qMin(position + added, document->characterCount() - 1), QTextCursor::KeepAnchor);
        for (QChar c : cursor.selectedText())
            payload += c != QChar::ParagraphSeparator && c != QLatin1Char(' ');
        while (start && qint64(sliceEnds.size()) < total / sliceBytes
               && shownBytes() >= qint64(sliceEnds.size() + 1) * sliceBytes) {
            sliceEnds.push_back((nowNs() - start) / 1e9);
            sliceRss.push_back(memoryBytes("VmRSS"));
            slicePeak.push_back(memoryBytes("VmHWM"));
        }
    });

    FloodPeer flood(port, kind, total);
    flood.start();
    runUntil([&] { return flood.connected && probe.serverConnection()->state() == QAbstractSocket::ConnectedState; },
             10000);

    // The probe peer's replies are numbered by the call that armed them; the
    // call that shows a probe tells which reply is its answer.
    std::unique_ptr<ProbePeer> prober;
    std::vector<int> callOfProbe;
    if (kind == 'b') {
        QTcpSocket *floodSocket = probe.serverConnection();
        prober = std::make_unique<ProbePeer>(port);
        prober->start();
        runUntil(
            [&] {
                return prober->connected && probe.serverConnection() != floodSocket
                    && probe.serverConnection()->state() == QAbstractSocket::ConnectedState;
            },
            10000);
        // Connected after the window's own route, so it runs once the probe's block is in.
        QObject::connect(probe.serverConnection(), &QTcpSocket::readyRead, [&] {
            const QString block = document->lastBlock().previous().text();
            const QByteArray bytes = QByteArray::fromHex(block.toLatin1());
            for (int i = 0; i + 1 < bytes.size(); i += 2) {
                const int number = ProbePeer::probeNumber(uchar(bytes[i]), uchar(bytes[i + 1]));
                if (number >= int(callOfProbe.size()))
                    callOfProbe.resize(number + 1, -1);
                callOfProbe[number] = calls;
            }
        });
        w->lineEdit_7->setText(QStringLiteral("pong"));
        w->checkBox->setChecked(true);
    }

    const qint64 baseRss = memoryBytes("VmRSS");
    calls = 0;
    start = nowNs();
    flood.go = true;
    if (prober)
        prober->go = true;
    runUntil([&] { return shownBytes() >= total; });
    const double seconds = (nowNs() - start) / 1e9;
    const qint64 peakRss = memoryBytes("VmHWM");

    std::printf("%s, %lld MiB from a loopback peer at full speed\n", shape.name(), total / MiB);
    if (sentLines > 0)
        std::printf("  the Sent pane given %d reply lines first, one at a time: %d lines in it\n", sentLines,
                    w->textBrowser->document()->blockCount());
    std::printf("  pane %dx%d px, %d calls, %.1f s in all, peer done sending after %lld MiB\n",
                pane->viewport()->width(), pane->viewport()->height(), calls, seconds, qint64(flood.sent) / MiB);
    auto sliceSeconds = [&](size_t i) { return sliceEnds[i] - (i ? sliceEnds[i - 1] : 0.0); };
    auto rateOver = [&](size_t from, size_t to) {
        const double took = sliceEnds[to - 1] - (from ? sliceEnds[from - 1] : 0.0);
        return (to - from) * sliceBytes / 1e6 / took;
    };
    double worstRatio = 1e9;
    for (size_t i = 0; i < sliceEnds.size(); ++i)
        worstRatio = std::min(worstRatio, sliceBytes / 1e6 / sliceSeconds(i) / bareMbps);
    if (sliceEnds.empty()) {
        std::printf("  no slice figures: less than one 8 MiB slice received\n");
    } else if (sliceEnds.size() <= 16) {
        std::printf("  %-7s %-9s %8s %9s", "slice", "MiB", "s", "MB/s");
        std::printf(bareMbps > 0 ? " %9s\n" : "\n", "x bare");
        for (size_t i = 0; i < sliceEnds.size(); ++i) {
            const double mbps = sliceBytes / 1e6 / sliceSeconds(i);
            std::printf("  %-7zu %3lld-%-5lld %8.2f %9.2f", i + 1, qint64(i) * 8, qint64(i + 1) * 8, sliceSeconds(i),
                        mbps);
            if (bareMbps > 0)
                std::printf(" %9.2f", mbps / bareMbps);
            std::printf("\n");
        }
    }
    if (!sliceEnds.empty())
        std::printf("  last slice / first slice: %.2fx (target at most 1.25x)\n",
                    sliceSeconds(sliceEnds.size() - 1) / sliceSeconds(0));
    if (bareMbps > 0)
        std::printf("  slowest slice against the bare QTextBrowser (%.2f MB/s): %.2fx (target at least 3x)\n", bareMbps,
                    worstRatio);
    // Memory per byte while everything received is still in the pane: up to
    // the last slice before the first drop.
    const size_t whole = firstDropSlice < 0 ? sliceEnds.size() : size_t(firstDropSlice);
    if (whole > 0) {
        const qint64 peakWhole = firstDropSlice < 0 ? peakRss : slicePeak[whole - 1];
        const qint64 bytesWhole = qint64(whole) * sliceBytes;
        std::printf("  memory with everything received in the pane (%lld MiB): peak %.0f MB over the %.0f MB before"
                    " the flood, %.2f bytes per byte received (target at most %d)\n",
                    bytesWhole / MiB, (peakWhole - baseRss) / 1e6, baseRss / 1e6,
                    double(peakWhole - baseRss) / bytesWhole, shape.hex() ? 8 : 5);
    }
    if (firstDropSlice >= 0) {
        // Past the bound: the rate and memory while the pane fills against once it is full.
        const size_t full = size_t(firstDropSlice) + 1;
        std::printf("  the pane first dropped its older half in slice %d (%lld MiB received)\n", firstDropSlice + 1,
                    qint64(firstDropSlice + 1) * 8);
        if (full < sliceEnds.size()) {
            const double whenFull = rateOver(full, sliceEnds.size());
            double slowestFull = 1e9;
            qint64 rssMaxFull = 0;
            for (size_t i = full; i < sliceEnds.size(); ++i) {
                slowestFull = std::min(slowestFull, sliceBytes / 1e6 / sliceSeconds(i));
                rssMaxFull = std::max(rssMaxFull, sliceRss[i]);
            }
            if (firstDropSlice > 0) {
                const double filling = rateOver(0, size_t(firstDropSlice));
                std::printf("  rate while the pane fills %.2f MB/s, once full %.2f MB/s: %.2fx"
                            " (target at least 0.5x)\n",
                            filling, whenFull, whenFull / filling);
            } else {
                std::printf("  rate once full %.2f MB/s\n", whenFull);
            }
            if (bareMbps > 0)
                std::printf("  once full against the bare QTextBrowser: %.2fx, slowest slice %.2fx"
                            " (target at least 3x)\n",
                            whenFull / bareMbps, slowestFull / bareMbps);
            // The first drop, with its re-packing, is in the peak of the slice after it.
            std::printf("  memory: when first full %.0f MB resident, peak %.0f MB; after that at most %.0f MB"
                        " resident at a slice end, peak %.0f MB at the end (target flat once full, under 600 MB)\n",
                        sliceRss[full - 1] / 1e6, slicePeak[full] / 1e6, rssMaxFull / 1e6, peakRss / 1e6);
        }
        const QString end = pane->toPlainText().right(200);
        QMutexLocker lock(&flood.tailMutex);
        const bool endsOnTail = shape.hex() ? QByteArray::fromHex(end.toLatin1()).endsWith(flood.tail)
                                            : end.toLatin1().endsWith(flood.tail + '\n');
        std::printf("  the pane ends on the last bytes sent: %s\n", endsOnTail ? "yes" : "NO");
    }

    if (prober) {
        prober->stopProbing = true;
        int sentProbes = 0;
        runUntil(
            [&] {
                QMutexLocker lock(&prober->mutex);
                sentProbes = int(prober->sentNs.size());
                if (int(callOfProbe.size()) < sentProbes)
                    return false;
                for (int i = 0; i < sentProbes; ++i) {
                    if (callOfProbe[i] < 0 || int(prober->replyNs.size()) < callOfProbe[i])
                        return false;
                }
                return true;
            },
            20000);
        std::vector<double> latencies;
        int lost = 0;
        {
            QMutexLocker lock(&prober->mutex);
            for (int i = 0; i < sentProbes; ++i) {
                const int call = i < int(callOfProbe.size()) ? callOfProbe[i] : -1;
                if (call < 1 || call > int(prober->replyNs.size())) {
                    ++lost;
                    continue;
                }
                latencies.push_back((prober->replyNs[call - 1] - prober->sentNs[i]) / 1e6);
            }
        }
        std::sort(latencies.begin(), latencies.end());
        auto at = [&](double q) {
            return latencies.empty() ? 0.0 : latencies[std::min(latencies.size() - 1, size_t(latencies.size() * q))];
        };
        std::printf("  auto-respond probes every 250 ms from a second peer: %d sent, %d answered, %d lost;"
                    " round trip median %.1f ms, p99 %.1f ms, max %.1f ms (target p99 under 250 ms, none lost)\n",
                    sentProbes, int(latencies.size()), lost, at(0.5), at(0.99),
                    latencies.empty() ? 0.0 : latencies.back());
        prober->finish = true;
        prober->wait();
    }
    std::fflush(stdout);

    flood.finish = true;
    w->pushButton_7->click();
    flood.wait();
}

// The same display text, in the window's block size, into a bare
// QTextBrowser of the pane's size and wrap, for its first 2 MiB.
void measureBare(char kind)
{
    QSize paneSize;
    {
        auto w = freshWindow();
        QCoreApplication::processEvents();
        paneSize = w->textBrowser_2->size();
    }
    Workload shape(kind);
    QByteArray data(bareBytes, Qt::Uninitialized);
    shape.fill(data.data(), data.size());
    std::vector<QString> texts;
    for (int offset = 0; offset < data.size(); offset += blockBytes) {
        const QByteArray block = data.mid(offset, blockBytes);
        texts.push_back(QString::fromUtf8(shape.hex() ? ByteCodec::hexForm(block, 10) : ByteCodec::textForm(block)));
    }

    QTextBrowser bare;
    bare.setWordWrapMode(QTextOption::WrapAnywhere);
    bare.resize(paneSize);
    bare.show();
    QCoreApplication::processEvents();
    const qint64 start = nowNs();
    // The event loop runs between blocks, as it does for the window.
    for (const QString &text : texts) {
        bare.insertPlainText(text);
        bare.insertPlainText(QStringLiteral("\n"));
        bare.ensureCursorVisible();
        QCoreApplication::processEvents();
    }
    const double seconds = (nowNs() - start) / 1e9;
    std::printf("bare QTextBrowser, wrap anywhere, first 2 MiB of (%c) in 64 KiB blocks: %.3f MB/s\n", kind,
                bareBytes / 1e6 / seconds);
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
    return {micros[micros.size() / 2], micros[std::min(micros.size() - 1, micros.size() * 99 / 100)]};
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
    if (!runUntil([&] { return int(micros.size()) >= pairs; }, 120000))
        std::fprintf(stderr, "round trips timed out\n");
    QObject::disconnect(&peer, &QTcpSocket::readyRead, nullptr, nullptr);
    return micros;
}

// The window listens on a free port, and `peer` is its accepted connection.
void connectToServer(MainWindow &w, MainWindowProbe &probe, QTcpSocket &peer)
{
    w.spinBox->setValue(0);
    w.pushButton_2->click();
    peer.connectToHost(QHostAddress::LocalHost, probe.tcpServer()->serverPort());
    peer.waitForConnected(5000);
    runUntil([&] { return probe.serverConnection()->state() == QAbstractSocket::ConnectedState; });
}

void measureRoundTrips(int pairs)
{
    auto w = freshWindow();
    MainWindowProbe probe(*w);
    w->lineEdit_7->setText(QStringLiteral("pong"));
    w->checkBox_2->setChecked(true);
    QTcpSocket peer;
    connectToServer(*w, probe, peer);
    w->checkBox->setChecked(true);
    const Latencies empty = summarise(roundTrips(peer, pairs));

    // 8 MiB of random bytes shown in hex, with auto-respond off meanwhile.
    w->checkBox->setChecked(false);
    const qint64 filled = 8 * MiB;
    QByteArray data(int(filled), Qt::Uninitialized);
    Workload('b').fill(data.data(), data.size());
    QTextDocument *received = w->textBrowser_2->document();
    auto beside = [&] { return qint64(received->characterCount()) - received->blockCount(); };
    const qint64 before = beside();
    peer.write(data);
    runUntil([&] { return beside() - before >= 3 * filled - data.count('\n'); });
    w->checkBox->setChecked(true);
    const Latencies full = summarise(roundTrips(peer, pairs));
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

    std::printf("auto-respond round trip, %d pairs, delay 0, hex display (microseconds)\n", pairs);
    std::printf("  %-34s median %8.1f   p99 %8.1f\n", "window, panes empty", empty.median, empty.p99);
    std::printf("  %-34s median %8.1f   p99 %8.1f\n", "window, 8 MiB shown in hex", full.median, full.p99);
    std::printf("  %-34s median %8.1f   p99 %8.1f\n", "plain socket echo", plain.median, plain.p99);
    std::printf("  second median / first: %.2fx (target within 1.5x)\n", full.median / empty.median);
}

// A device polling the console: one 4-byte request every 5 ms, each reply
// timed from the request's write to the reply's last byte.
class SpacedPeer : public PeerThread
{
public:
    SpacedPeer(quint16 port, int requests)
        : PeerThread(port, waitMs)
        , requests(requests)
    {
    }

    std::vector<double> micros; // read once `timed` is set
    std::atomic<bool> timed{false};

protected:
    void talk(QTcpSocket &socket) override
    {
        QElapsedTimer clock;
        for (int i = 0; i < requests && alive(socket); ++i) {
            QThread::usleep(5000);
            socket.write("ping");
            clock.start();
            socket.flush();
            QByteArray got;
            while (got.size() < 4 && alive(socket)) {
                if (socket.bytesAvailable() > 0 || socket.waitForReadyRead(1000))
                    got += socket.read(4 - got.size());
            }
            micros.push_back(clock.nsecsElapsed() / 1e3);
        }
        timed = true;
        // Connected until told, so its close brings no box into the figures.
        while (alive(socket))
            socket.waitForReadyRead(10);
    }

private:
    const int requests;
};

// Times the replies of the server on `port`; `stop` runs before the peer goes.
Latencies spacedReplies(quint16 port, int requests, const std::function<void()> &stop)
{
    SpacedPeer peer(port, requests);
    peer.start();
    runUntil([&] { return peer.timed || peer.isFinished(); });
    stop();
    peer.finish = true;
    peer.wait();
    return summarise(peer.micros);
}

void measureSpacedReplies(int requests)
{
    auto w = freshWindow();
    MainWindowProbe probe(*w);
    w->lineEdit_7->setText(QStringLiteral("pong"));
    w->checkBox->setChecked(true);
    w->spinBox->setValue(0);
    w->pushButton_2->click();
    const Latencies window =
        spacedReplies(probe.tcpServer()->serverPort(), requests, [&] { w->pushButton_7->click(); });

    // A plain echo on a bare server in the same process, sent at once.
    QTcpServer echo;
    echo.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&echo, &QTcpServer::newConnection, [&] {
        QTcpSocket *socket = echo.nextPendingConnection();
        QObject::connect(socket, &QTcpSocket::readyRead, [socket] {
            socket->write(socket->readAll());
            socket->flush();
        });
    });
    const Latencies plain = spacedReplies(echo.serverPort(), requests, [] {});

    std::printf("spaced requests, one every 5 ms, %d requests, auto-respond delay 0 (microseconds)\n", requests);
    std::printf("  %-34s median %8.1f   p99 %8.1f\n", "window, auto-respond", window.median, window.p99);
    std::printf("  %-34s median %8.1f   p99 %8.1f\n", "plain socket echo", plain.median, plain.p99);
    std::printf("  window median / echo median: %.2fx (target at most 3x)\n", window.median / plain.median);
}

// The longest time the event loop went without running a 10 ms timer.
class StallMeter
{
public:
    StallMeter()
    {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this] { tick(); });
        timer.start();
    }
    void restart()
    {
        last = nowNs();
        longest = 0;
    }
    double longestMs()
    {
        tick();
        return longest / 1e6;
    }

private:
    void tick()
    {
        const qint64 now = nowNs();
        longest = std::max(longest, now - last);
        last = now;
    }
    QTimer timer;
    qint64 last = nowNs();
    qint64 longest = 0;
};

// Fills the pane at its end as the window does, one edit a block, up to its bound.
void fillFull(QPlainTextEdit *pane, bool hex)
{
    QTextCursor end(pane->document());
    end.movePosition(QTextCursor::End);
    Workload shape(hex ? 'b' : 'a');
    QByteArray block(blockBytes, Qt::Uninitialized);
    // Text: 64-byte lines, one line short of the line bound (the last line is
    // the empty one after the final break); hex: just under 64 Mi characters.
    const qint64 textBlocks = (512 * 1024 - 1) * 64 / blockBytes;
    const qint64 hexCharacters = 64 * MiB - 3 * blockBytes;
    for (qint64 n = 0; hex ? pane->document()->characterCount() < hexCharacters : n < textBlocks; ++n) {
        shape.fill(block.data(), block.size());
        QByteArray shown = hex ? ByteCodec::hexForm(block, 10) : ByteCodec::textForm(block);
        if (!hex)
            shown.chop(1); // the block's last line break, which the window adds on its own
        end.beginEditBlock();
        end.insertText(QString::fromUtf8(shown));
        end.insertText(QStringLiteral("\n"));
        end.endEditBlock();
    }
    pane->verticalScrollBar()->setValue(pane->verticalScrollBar()->maximum());
}

// Runs `step` from the event loop, then lets the loop run `settleMs` more;
// prints the step's own time and the loop's longest stall over both.
void timedStep(StallMeter &meter, const char *what, const std::function<void()> &step, int settleMs = 300)
{
    double stepMs = 0;
    bool done = false;
    meter.restart();
    QTimer::singleShot(0, [&] {
        const qint64 start = nowNs();
        step();
        stepMs = (nowNs() - start) / 1e6;
        done = true;
    });
    runUntil([&] { return done; });
    QElapsedTimer settle;
    settle.start();
    runUntil([&] { return settle.elapsed() >= settleMs; });
    std::printf("  %-46s step %9.1f ms, longest stall %9.1f ms, %.0f MB resident after\n", what, stepMs,
                meter.longestMs(), memoryBytes("VmRSS") / 1e6);
}

// Another program reads a selection while the window's loop serves it.
void otherProgramReads(StallMeter &meter, const char *selection, const QByteArray &expected)
{
    QProcess reader;
    meter.restart();
    const qint64 start = nowNs();
    reader.start(QStringLiteral("xclip"),
                 {QStringLiteral("-o"), QStringLiteral("-selection"), QLatin1String(selection)});
    runUntil([&] { return reader.state() == QProcess::NotRunning; }, 120000);
    const double took = (nowNs() - start) / 1e6;
    const QByteArray got = reader.readAllStandardOutput();
    std::printf("  xclip reads the %-9s selection:             took %9.1f ms, longest stall %9.1f ms;"
                " %lld bytes, the pane's text: %s\n",
                selection, took, meter.longestMs(), qint64(got.size()), got == expected ? "yes" : "NO");
}

void measureCopy(char form)
{
    const bool hex = form == 'h';
    auto w = freshWindow();
    QPlainTextEdit *pane = w->textBrowser_2;
    const qint64 base = memoryBytes("VmRSS");
    fillFull(pane, hex);
    runUntil([] { return true; });
    QCoreApplication::processEvents();
    QTextDocument *document = pane->document();
    std::printf("copy of a full %s pane: %d characters, %d lines, %.0f MB resident over %.0f MB (%s)\n",
                hex ? "hex" : "text (64-byte lines)", document->characterCount(), document->blockCount(),
                (memoryBytes("VmRSS") - base) / 1e6, base / 1e6, qgetenv("QT_QPA_PLATFORM").constData());

    StallMeter meter;
    pane->setFocus();
    timedStep(meter, "Ctrl+A", [&] { QTest::keyClick(pane, Qt::Key_A, Qt::ControlModifier); });
    timedStep(meter, "Ctrl+C", [&] { QTest::keyClick(pane, Qt::Key_C, Qt::ControlModifier); });
    // Another program first, as a paste pays for what the copy left undone.
    const QString plain = document->toPlainText();
    if (QGuiApplication::platformName() == QLatin1String("xcb")
        && !QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty()) {
        const QByteArray expected = plain.toUtf8();
        otherProgramReads(meter, "clipboard", expected);
        otherProgramReads(meter, "primary", expected);
    }
    QString pasted;
    timedStep(meter, "the copy's text read back (in this process)",
              [&] { pasted = QApplication::clipboard()->mimeData()->text(); });
    std::printf("  the copy is the pane's text: %s (%lld characters)\n", pasted == plain ? "yes" : "NO",
                qint64(pasted.size()));
    std::printf("  peak resident %.0f MB\n", memoryBytes("VmHWM") / 1e6);
    std::fflush(stdout);
}

// A counter of the system's TCP statistics ("TcpExt" in /proc/net/netstat).
qint64 tcpExtCounter(const QByteArray &name)
{
    QFile netstat(QStringLiteral("/proc/net/netstat"));
    if (!netstat.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> lines = netstat.readAll().split('\n');
    for (int i = 0; i + 1 < lines.size(); ++i) {
        if (!lines[i].startsWith("TcpExt:") || !lines[i + 1].startsWith("TcpExt:"))
            continue;
        const QList<QByteArray> names = lines[i].simplified().split(' ');
        const QList<QByteArray> values = lines[i + 1].simplified().split(' ');
        const int at = names.indexOf(name);
        return at >= 0 ? values.value(at).toLongLong() : -1;
    }
    return -1;
}

// One short-lived peer: connects, sends its payload, closes at once.
// Returns whether the payload was handed to the system.
bool shortPeer(quint16 port, int number)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const QByteArray payload = "hi" + QByteArray::number(number) + ';';
    bool sent = ::connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof to) == 0
        && ::send(fd, payload.constData(), size_t(payload.size()), MSG_NOSIGNAL) == payload.size();
    if (number % 3 == 2) {
        const linger now{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    }
    ::close(fd);
    return sent;
}

void measurePeers(int count, int threads, int gapMicros)
{
    auto w = freshWindow();
    MainWindowProbe probe(*w);
    w->lineEdit_7->setText(QStringLiteral("R"));
    w->checkBox->setChecked(true);
    w->spinBox->setValue(0);
    w->pushButton_2->click();
    const quint16 port = probe.tcpServer()->serverPort();

    // The payload numbers shown, from the text each call adds.
    std::vector<char> shown(size_t(count), 0);
    QTextDocument *document = w->textBrowser_2->document();
    QObject::connect(document, &QTextDocument::contentsChange, [&](int position, int, int added) {
        if (added <= 0)
            return;
        QTextCursor cursor(document);
        cursor.setPosition(position);
        cursor.setPosition(qMin(position + added, document->characterCount() - 1), QTextCursor::KeepAnchor);
        const QString text = cursor.selectedText();
        for (int at = text.indexOf(QLatin1String("hi")); at >= 0; at = text.indexOf(QLatin1String("hi"), at + 2)) {
            const int end = text.indexOf(QLatin1Char(';'), at);
            bool ok = false;
            const int number = end > at ? text.mid(at + 2, end - at - 2).toInt(&ok) : -1;
            if (ok && number >= 0 && number < count)
                shown[size_t(number)] = 1;
        }
    });

    const qint64 overflowsBefore = tcpExtCounter("ListenOverflows");
    const qint64 dropsBefore = tcpExtCounter("ListenDrops");
    std::vector<char> sent(size_t(count), 0);
    std::atomic<int> next{0};
    std::atomic<int> running{threads};
    std::vector<std::thread> workers;
    const qint64 start = nowNs();
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            for (int n = next++; n < count; n = next++) {
                sent[size_t(n)] = shortPeer(port, n);
                if (gapMicros > 0)
                    std::this_thread::sleep_for(std::chrono::microseconds(gapMicros));
            }
            --running;
        });
    }

    // Runs in every event loop, the remote-close box's included: once the
    // peers are done and the pane has been quiet for 3 s, the box is closed.
    bool finished = false;
    qint64 quietSince = 0;
    int shownBefore = -1;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const int now = int(std::count(shown.begin(), shown.end(), 1));
        if (running > 0 || now != shownBefore) {
            shownBefore = now;
            quietSince = nowNs();
            return;
        }
        if (nowNs() - quietSince < 3000000000LL && now < count)
            return;
        finished = true;
        if (QWidget *box = QApplication::activeModalWidget())
            box->close();
    });
    watch.start(100);
    runUntil([&] { return finished && !QApplication::activeModalWidget(); });
    const double seconds = (nowNs() - start) / 1e9;
    for (std::thread &worker : workers)
        worker.join();
    watch.stop();

    int handed = 0;
    int missing = 0;
    for (int n = 0; n < count; ++n) {
        handed += sent[size_t(n)];
        missing += sent[size_t(n)] && !shown[size_t(n)];
    }
    std::printf("%d short-lived peers from %d threads, %d us apart in each, every third closing with a reset,"
                " auto-respond delay 0\n",
                count, threads, gapMicros);
    std::printf("  %d payloads handed to the system, %d never shown; %d peers failed to connect or send; %.1f s\n",
                handed, missing, count - handed, seconds);
    QByteArray which;
    for (int n = 0, listed = 0; n < count && listed < 10; ++n) {
        if (sent[size_t(n)] && !shown[size_t(n)]) {
            which += ' ' + QByteArray::number(n) + (n % 3 == 2 ? "(reset)" : "(close)");
            ++listed;
        }
    }
    if (missing)
        std::printf("  never shown:%s%s\n", which.constData(), missing > 10 ? " ..." : "");
    std::printf("  system-wide TcpExt ListenOverflows +%lld, ListenDrops +%lld\n",
                tcpExtCounter("ListenOverflows") - overflowsBefore, tcpExtCounter("ListenDrops") - dropsBefore);
    w->pushButton_7->click();
}

// A peer and the window's auto-respond answering each other, 4 bytes each
// way: both panes get one line per block, the shape that costs most per line.
void measurePingPong(int pairs)
{
    auto w = freshWindow();
    MainWindowProbe probe(*w);
    w->lineEdit_7->setText(QStringLiteral("PONG"));
    QTcpSocket peer;
    connectToServer(*w, probe, peer);
    w->checkBox->setChecked(true);

    QTextDocument *sent = w->textBrowser->document();
    QTextDocument *received = w->textBrowser_2->document();
    const qint64 emptyRss = memoryBytes("VmRSS");
    // Resident memory with both panes at their fullest, just before their first drop.
    qint64 fullRss = 0;
    int fullLines = 0;
    int done = 0;
    QByteArray got;
    QObject::connect(&peer, &QTcpSocket::readyRead, [&] {
        got += peer.readAll();
        while (got.size() >= 4 && done < pairs) {
            got.remove(0, 4);
            ++done;
            const int lines = sent->blockCount() + received->blockCount();
            if (lines > fullLines) {
                fullLines = lines;
                fullRss = memoryBytes("VmRSS");
            }
            if (done < pairs)
                peer.write("PING");
        }
    });
    const qint64 start = nowNs();
    peer.write("PING");
    if (!runUntil([&] { return done >= pairs; }))
        std::fprintf(stderr, "ping-pong timed out\n");
    const double seconds = (nowNs() - start) / 1e9;
    const int endLines = sent->blockCount() + received->blockCount();
    const qint64 endRss = memoryBytes("VmRSS");
    w->pushButton_7->click();

    std::printf("ping-pong, %d pairs of 4-byte blocks, auto-respond delay 0, text display\n", pairs);
    std::printf("  %.0f pairs/s; lines in both panes at their fullest %d, at the end %d\n", done / seconds, fullLines,
                endLines);
    std::printf("  resident with panes empty %.1f MB, fullest %.1f MB, at the end %.1f MB, peak %.1f MB (target under "
                "600 MB)\n",
                emptyRss / 1e6, fullRss / 1e6, endRss / 1e6, memoryBytes("VmHWM") / 1e6);
    std::printf("  bytes per line with both panes fullest: %.0f\n", double(fullRss - emptyRss) / fullLines);
}

// Runs one part in a process of its own and returns what it printed.
QByteArray runPart(const QStringList &arguments)
{
    QProcess part;
    part.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    part.start(QCoreApplication::applicationFilePath(), arguments);
    part.waitForFinished(-1);
    return part.readAllStandardOutput();
}

// The figure of a bare part's last line, "...: 12.345 MB/s".
double bareFigure(const QByteArray &printed)
{
    const QByteArray line = printed.trimmed().split('\n').last();
    return line.mid(line.lastIndexOf(": ") + 2).split(' ').value(0).toDouble();
}

QtMessageHandler defaultMessageHandler = nullptr;

// The offscreen plugin says this each time a fixed-size window or a message
// box shows (the remote-close box in --peers): it tells nothing about the
// figures. Every other message goes through.
void dropSizeHintNotice(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (!TestSupport::isOffscreenSizeHintNotice(type, message))
        defaultMessageHandler(type, context, message);
}

// A long part whose size, taken from LONG, comes to nothing.
void skipped(const char *part, int longMib)
{
    std::printf("\n%s: skipped, as that is under 1 MiB (LONG is %d)\n", part, longMib);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TestSupport::provideRuntimeDir();
    defaultMessageHandler = qInstallMessageHandler(dropSizeHintNotice);
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);

    if (args.value(0).startsWith(QLatin1String("--"))) {
        std::printf("\ncommand: %s %s   (QT_QPA_PLATFORM=%s)\n", argv[0], qPrintable(args.join(QLatin1Char(' '))),
                    qgetenv("QT_QPA_PLATFORM").constData());
        std::fflush(stdout);
    }
    if (args.value(0) == QLatin1String("--bare")) {
        measureBare(args.value(1).toLatin1().append(char(0)).at(0));
        TestSupport::removeSettings();
        return 0;
    }
    if (args.value(0) == QLatin1String("--receive")) {
        measureReceive(args.value(1).toLatin1().append(char(0)).at(0), args.value(2).toLongLong() * MiB,
                       args.value(3).toDouble(), args.value(4).toInt());
        TestSupport::removeSettings();
        return 0;
    }
    if (args.value(0) == QLatin1String("--roundtrip")) {
        measureRoundTrips(1000);
        TestSupport::removeSettings();
        return 0;
    }
    if (args.value(0) == QLatin1String("--copy")) {
        measureCopy(args.value(1).toLatin1().append(char(0)).at(0));
        TestSupport::removeSettings();
        return 0;
    }
    if (args.value(0) == QLatin1String("--peers")) {
        measurePeers(args.size() > 1 ? args.value(1).toInt() : 10000, args.size() > 2 ? args.value(2).toInt() : 16,
                     args.value(3).toInt());
        TestSupport::removeSettings();
        return 0;
    }
    if (args.value(0) == QLatin1String("--spaced")) {
        measureSpacedReplies(1000);
        TestSupport::removeSettings();
        return 0;
    }
    if (args.value(0) == QLatin1String("--pingpong")) {
        measurePingPong(args.value(1).toInt());
        TestSupport::removeSettings();
        return 0;
    }

    const int mib = args.isEmpty() ? 64 : args.value(0).toInt();
    const int longMib = args.size() < 2 ? 1024 : args.value(1).toInt();
    std::printf("command: %s %d %d   (QT_QPA_PLATFORM=%s; each part in a process of its own)\n", argv[0], mib, longMib,
                qgetenv("QT_QPA_PLATFORM").constData());
    std::printf("MB = 10^6 bytes; MB/s counts received bytes; slices are 8 MiB of received bytes.\n");
    std::fflush(stdout);
    double bareHexMbps = 0;
    for (char kind : {'a', 'b', 'c'}) {
        const QByteArray bare = runPart({QStringLiteral("--bare"), QString(QLatin1Char(kind))});
        const double bareMbps = bareFigure(bare);
        if (kind == 'b')
            bareHexMbps = bareMbps;
        std::fputs(bare.constData(), stdout);
        std::fflush(stdout);
        const QByteArray receive = runPart(
            {QStringLiteral("--receive"), QString(QLatin1Char(kind)), QString::number(mib), QString::number(bareMbps)});
        std::fputs(receive.constData(), stdout);
        std::fflush(stdout);
    }
    // Past the bound: hex as long as asked, text in lines of 128 and of 4 bytes
    // far enough for several drops (no bare reference: it hangs on so many lines).
    const struct
    {
        char kind;
        int mib;
        double bare;
        const char *part;
    } longRuns[] = {
        {'b', longMib, bareHexMbps, "(b) past the pane's bound, LONG MiB"},
        {'d', longMib / 4, 0, "(d) past the pane's bound, LONG/4 MiB"},
        {'e', longMib / 32, 0, "(e) past the pane's bound, LONG/32 MiB"},
    };
    for (const auto &run : longRuns) {
        if (run.mib <= 0) {
            skipped(run.part, longMib);
            continue;
        }
        const QByteArray receive = runPart({QStringLiteral("--receive"), QString(QLatin1Char(run.kind)),
                                            QString::number(run.mib), QString::number(run.bare)});
        std::fputs(receive.constData(), stdout);
        std::fflush(stdout);
    }
    std::fputs(runPart({QStringLiteral("--roundtrip")}).constData(), stdout);
    std::fputs(runPart({QStringLiteral("--spaced")}).constData(), stdout);
    // Both panes full: the Sent pane at its fullest first, then a flood past
    // the Received pane's bounds, in hex and in 128-byte lines.
    for (char kind : {'b', 'd'}) {
        if (longMib <= 0) {
            skipped(kind == 'b' ? "(b) with both panes full, LONG MiB (at most 256)"
                                : "(d) with both panes full, LONG MiB (at most 256)",
                    longMib);
            continue;
        }
        const QByteArray receive =
            runPart({QStringLiteral("--receive"), QString(QLatin1Char(kind)), QString::number(qMin(longMib, 256)),
                     QString::number(0), QString::number(paneLines - 1)});
        std::fputs(receive.constData(), stdout);
        std::fflush(stdout);
    }
    std::printf("\nrun on their own, not in this run: --copy t, --copy h, --peers, --pingpong %d\n",
                paneLines + paneLines / 4);
    return 0;
}
