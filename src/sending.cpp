#include "mainwindow.h"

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

    // The byte count goes with the data, so zero bytes go out too.
    if (serverConnection->isOpen())
        serverConnection->write(bytes.constData(), bytes.size());
    if (clientSocket->isOpen())
        clientSocket->write(bytes.constData(), bytes.size());

    const bool hex = checkBox_11->isChecked();
    QByteArray echo;
    if (row.secret)
        echo = QByteArray(hex ? "** " : "*").repeated(bytes.size());
    else
        echo = hex ? getHex(bytes) : getAscii(bytes);
    displaySent(QString::fromUtf8(echo));
}

void MainWindow::displaySent(QString str)
{
    showInPane(textBrowser, str);
}
