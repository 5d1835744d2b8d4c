#include "mainwindow.h"

#include <QTcpSocket>
#include <QTimer>

namespace {
const int maxReadsPerBlock = 50;
}

void MainWindow::readSocket()
{
    // Serve the connection that signalled, so every accepted peer is heard;
    // the fixed order decides only for a call that no open socket made.
    QTcpSocket *socket = qobject_cast<QTcpSocket *>(sender());
    if (!socket || !socket->isOpen()) {
        if (serverConnection->isOpen())
            socket = serverConnection;
        else if (clientSocket->isOpen())
            socket = clientSocket;
        else
            return;
    }
    lastReadSocket = socket;

    const qint32 available = qint32(lastReadSocket->bytesAvailable());
    QByteArray block;
    if (available > 0) {
        for (int reads = 1; reads <= maxReadsPerBlock; ++reads) {
            block.append(lastReadSocket->read(available));
            if (block.size() >= available || lastReadSocket->bytesAvailable() <= 0)
                break;
        }
    }

    // Armed before the block is shown; the reply runs once we are back in
    // the event loop, never inside this call.
    if (autoRespond)
        QTimer::singleShot(spinBox_2->value(), this, SLOT(send4()));

    const QByteArray shown = checkBox_2->isChecked() ? getHex(block) : getAscii(block);
    showInPane(textBrowser_2, QString::fromUtf8(shown));
}

void MainWindow::autoSend()
{
    autoRespond = checkBox->isChecked();
}
