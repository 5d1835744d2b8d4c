#include "mainwindow.h"

#include <QTcpSocket>
#include <QTimer>

namespace {
const int maxReadsPerBlock = 50;
// The most one call shows: the pane lays it out in a few tens of
// milliseconds, so a flood leaves the window free to repaint, answer Stop
// and close between calls. What is left waits in the socket for the next.
const qint64 maxBlockBytes = 64 * 1024;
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
    readBlock(socket);
}

void MainWindow::readBlock(QTcpSocket *socket)
{
    lastReadSocket = socket;

    const qint32 available = qint32(qMin(lastReadSocket->bytesAvailable(), maxBlockBytes));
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

    readLater(socket);
}

void MainWindow::readLater(QTcpSocket *socket)
{
    if (socket->bytesAvailable() > 0 && !readBacklog.contains(socket))
        readBacklog.append(socket);
    if (readBacklog.isEmpty() || readContinuationQueued)
        return;
    readContinuationQueued = true;
    QMetaObject::invokeMethod(this, [this] {
        readContinuationQueued = false;
        readBacklogNext();
    }, Qt::QueuedConnection);
}

// Serves the first socket still waiting, one bounded call, and queues the
// next turn. A socket that Stop closed, or that was deleted, drops out here.
void MainWindow::readBacklogNext()
{
    while (!readBacklog.isEmpty()) {
        const QPointer<QTcpSocket> socket = readBacklog.takeFirst();
        if (socket && socket->isOpen() && socket->bytesAvailable() > 0) {
            readBlock(socket);
            return;
        }
    }
}

void MainWindow::autoSend()
{
    autoRespond = checkBox->isChecked();
}
