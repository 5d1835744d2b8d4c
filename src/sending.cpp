#include "mainwindow.h"

#include <QPointer>
#include <QScopedValueRollback>
#include <QTcpSocket>

namespace {

// What tells the six send actions apart; every other step is shared.
struct SendAction
{
    QLineEdit *Ui::MainWindow::*source;
    QCheckBox *Ui::MainWindow::*crBox; // null: the row never adds CR
    QCheckBox *Ui::MainWindow::*lfBox; // null: the row never adds LF
    const char *failureLine;
    bool secret; // echo masked, bytes unchanged
};

// Enough for what has arrived and then the peer's close.
const int readsBeforeWrite = 3;

enum { Send1, Send2, Send3, Send4, SendUser, SendPass };

const SendAction sendActions[] = {
    {&Ui::MainWindow::lineEdit_2, &Ui::MainWindow::checkBox_3, &Ui::MainWindow::checkBox_4,
     "Send 1 Data Error - Data not sent\n", false},
    {&Ui::MainWindow::lineEdit_5, &Ui::MainWindow::checkBox_6, &Ui::MainWindow::checkBox_5,
     "Send 2 Data Error - Data not sent\n", false},
    {&Ui::MainWindow::lineEdit_6, &Ui::MainWindow::checkBox_8, &Ui::MainWindow::checkBox_7,
     "Send 3 Data Error - Data not sent\n", false},
    {&Ui::MainWindow::lineEdit_7, &Ui::MainWindow::checkBox_10, &Ui::MainWindow::checkBox_9,
     "Send 4 Data Error - Data not sent\n", false},
    {&Ui::MainWindow::lineEdit_3, nullptr, nullptr, "Username Data Error - Data not sent\n", false},
    {&Ui::MainWindow::lineEdit_4, nullptr, nullptr, "Password Data Error - Data not sent\n", true},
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
    if (row.crBox && (this->*row.crBox)->isChecked())
        bytes.append('\r');
    if (row.lfBox && (this->*row.lfBox)->isChecked())
        bytes.append('\n');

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
// So what the peer sent is read (and shown) first, and the bytes are sent now,
// not once the event loop comes round after the panes are painted.
void MainWindow::sendNow(QTcpSocket *socket, const QByteArray &bytes)
{
    // A socket that is no longer connected would take nothing; the write would
    // only replace the error its close is judged by.
    if (!socket->isOpen() || socket->state() != QAbstractSocket::ConnectedState)
        return;

    const QPointer<QTcpSocket> target(socket);
    {
        const QScopedValueRollback<QTcpSocket *> reading(readingBeforeWrite, socket);
        // What has arrived, then the peer's close if it came: a peer that goes
        // on sending is read by the event loop as usual.
        for (int reads = 0; reads < readsBeforeWrite && target; ++reads) {
            if (!target->waitForReadyRead(0))
                break;
        }
    }
    // A box shown meanwhile runs the event loop, and its Stop may have closed it.
    if (!target)
        return;
    // Bytes read here that no readyRead reached wait their turn like any others.
    readLater(target);
    if (target->state() != QAbstractSocket::ConnectedState)
        return;
    // The byte count goes with the data, so zero bytes go out too.
    target->write(bytes.constData(), bytes.size());
    target->flush();
}

void MainWindow::displaySent(QString str)
{
    showInPane(textBrowser, str);
}
