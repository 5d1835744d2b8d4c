#include "mainwindow.h"
#include "systemcalls.h"

#include <QPointer>
#include <QTcpSocket>

namespace {

// What tells the six send actions apart; every other step is shared.
struct SendAction
{
    QLineEdit *Ui::MainWindow::*source;
    int lineEnds; // its CR and LF boxes in lineEndBoxes; -1: the row adds neither
    const char *failureLine;
    bool secret; // echo masked, bytes unchanged
};

// Enough for what has arrived and then the peer's close.
const int readsBeforeWrite = 3;

enum { Send1, Send2, Send3, Send4, SendUser, SendPass };

const SendAction sendActions[] = {
    {&Ui::MainWindow::lineEdit_2, 0, "Send 1 Data Error - Data not sent\n", false},
    {&Ui::MainWindow::lineEdit_5, 1, "Send 2 Data Error - Data not sent\n", false},
    {&Ui::MainWindow::lineEdit_6, 2, "Send 3 Data Error - Data not sent\n", false},
    {&Ui::MainWindow::lineEdit_7, 3, "Send 4 Data Error - Data not sent\n", false},
    {&Ui::MainWindow::lineEdit_3, -1, "Username Data Error - Data not sent\n", false},
    {&Ui::MainWindow::lineEdit_4, -1, "Password Data Error - Data not sent\n", true},
};

} // namespace

void MainWindow::send1()
{
    sendLine(Send1);
}
void MainWindow::send2()
{
    sendLine(Send2);
}
void MainWindow::send3()
{
    sendLine(Send3);
}
void MainWindow::send4()
{
    sendLine(Send4);
}
void MainWindow::sendUser()
{
    sendLine(SendUser);
}
void MainWindow::sendPass()
{
    sendLine(SendPass);
}

void MainWindow::sendLine(int action)
{
    const SendAction &row = sendActions[action];

    const QByteArray line = (this->*row.source)->text().toUtf8();
    // A bad escape shows its box inside this call; replies served meanwhile
    // set lastSend too, so ours is stored only once the encoder is back.
    lastSend = checkHex(line, line.size());

    QByteArray bytes(lastSend.bytes.constData(), lastSend.length);
    if (row.lineEnds >= 0) {
        const LineEndBoxes &boxes = lineEndBoxes[row.lineEnds];
        if ((this->*boxes.cr)->isChecked())
            bytes.append('\r');
        if ((this->*boxes.lf)->isChecked())
            bytes.append('\n');
    }

    if (!lastSend.valid) {
        displaySent(QString::fromLatin1(row.failureLine));
        return;
    }

    sendNow(serverConnection, bytes);
    sendNow(clientSocket, bytes);

    const bool hex = checkBox_11->isChecked();
    QByteArray echo;
    if (row.secret)
        echo = QByteArray(hex ? "** " : "*").repeated(bytes.size());
    else
        echo = hex ? getHex(bytes) : getAscii(bytes);
    displaySent(QString::fromUtf8(echo));
}

// A write to a peer that has reset fails, and the toolkit then closes the
// socket at once: whatever the system still held from that peer goes with it.
// So what the peer sent is read (and shown) first, the bytes go to the system
// past the toolkit where they can, and they are sent now, not once the event
// loop comes round after the panes are painted.
void MainWindow::sendNow(QTcpSocket *socket, const QByteArray &bytes)
{
    // A socket that is no longer connected would take nothing; the write would
    // only replace the error its close is judged by. A failed write closes the
    // descriptor before the socket's state follows, and its box may run timers
    // meanwhile: the socket is then no longer valid.
    const QPointer<QTcpSocket> target(socket);
    auto connected = [&target] {
        return target && target->isOpen() && target->isValid() && target->state() == QAbstractSocket::ConnectedState;
    };
    if (!connected())
        return;

    // What has arrived, then the peer's close if it came: a peer that goes on
    // sending is read by the event loop as usual. The toolkit is asked to read
    // only when something waits, as its wait with nothing there is an error,
    // and the toolkit has no query for waiting bytes that raises none.
    for (int reads = 0;
         reads < readsBeforeWrite && connected() && SystemCalls::somethingWaits(target->socketDescriptor()); ++reads) {
        if (!target->waitForReadyRead(0))
            break;
    }
    // A box shown meanwhile runs the event loop, and its Stop may have closed it.
    if (!target)
        return;
    // Bytes read here that no readyRead reached wait their turn like any others.
    readLater(target);
    if (!connected())
        return;

    // Straight to the system while the toolkit holds nothing unwritten, so the
    // order is kept. A failed write through the toolkit closes the descriptor
    // with the peer's last bytes unread; this one leaves it open, and the
    // toolkit's read then finds those bytes and the peer's close as usual.
    // What the system does not take, the toolkit writes. The byte count goes
    // with the data, so zero bytes go out too.
    const qint64 sent = target->bytesToWrite() == 0
        ? SystemCalls::sendDirect(target->socketDescriptor(), bytes.constData(), bytes.size())
        : 0;
    if (sent < 0)
        return;
    if (sent < bytes.size()) {
        target->write(bytes.constData() + sent, bytes.size() - sent);
        target->flush();
    }
}

void MainWindow::displaySent(QString str)
{
    textBrowser->appendText(str);
}
