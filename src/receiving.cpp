#include "mainwindow.h"

#include <QBuffer>
#include <QTcpSocket>
#include <QTimer>

namespace {
// The most reads one call makes: a call must end even while a device keeps
// reporting bytes it then does not hand out.
const int maxReadsPerBlock = 50;
// The most one call shows: the pane lays it out in a few tens of
// milliseconds, so a flood leaves the window free to repaint, answer Stop
// and close between calls. What is left waits in the socket for the next,
// and beyond the socket's bounded buffer in the system, which holds the peer back.
const qint64 maxBlockBytes = 64 * 1024;
// Marks a socket whose close is watched, so it is watched once.
const char closeWatchedProperty[] = "halvecroftCloseWatched";
} // namespace

void MainWindow::readSocket()
{
    readFrom(qobject_cast<QTcpSocket *>(sender()));
}

// Serve the connection that signalled, so every accepted peer is heard;
// the fixed order decides only for a call that no open socket made.
void MainWindow::readFrom(QTcpSocket *socket)
{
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

void MainWindow::readBlock(QIODevice *device)
{
    if (auto *socket = qobject_cast<QTcpSocket *>(device))
        lastReadSocket = socket;

    const qint32 available = qint32(qMin(device->bytesAvailable(), maxBlockBytes));
    QByteArray block;
    if (available > 0) {
        for (int reads = 1; reads <= maxReadsPerBlock; ++reads) {
            // What is left, so a short read cannot let the block pass its bound.
            block.append(device->read(available - block.size()));
            if (block.size() >= available || device->bytesAvailable() <= 0)
                break;
        }
    }

    // Armed before the block is shown; the reply runs once we are back in
    // the event loop, never inside this call.
    if (autoRespond)
        QTimer::singleShot(spinBox_2->value(), this, SLOT(send4()));

    const QByteArray shown = checkBox_2->isChecked() ? getHex(block) : getAscii(block);
    textBrowser_2->appendText(QString::fromUtf8(shown));

    readLater(device);
    // A peer that went with bytes still to show is freed once they are.
    if (auto *socket = qobject_cast<QTcpSocket *>(device))
        releaseClosedConnection(socket);
}

void MainWindow::readLater(QIODevice *device)
{
    if (device->bytesAvailable() > 0 && !readBacklog.contains(device)) {
        readBacklog.append(device);
        auto *socket = qobject_cast<QTcpSocket *>(device);
        if (socket && !socket->property(closeWatchedProperty).toBool()) {
            socket->setProperty(closeWatchedProperty, true);
            // The connection goes with the socket, so `socket` is alive whenever it runs.
            connect(socket, &QIODevice::aboutToClose, &closeWatch,
                    [this, socket] { keepRestAfterRemoteClose(socket); });
        }
    }
    // A buffer of ours that is used up goes.
    if (device->bytesAvailable() <= 0 && qobject_cast<QBuffer *>(device))
        device->deleteLater();
    if (readBacklog.isEmpty() || readContinuationQueued)
        return;
    readContinuationQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            readContinuationQueued = false;
            readBacklogNext();
        },
        Qt::QueuedConnection);
}

// Serves the first device still waiting, one bounded call, and queues the
// next turn. A socket that Stop closed, or that was deleted, drops out here.
void MainWindow::readBacklogNext()
{
    while (!readBacklog.isEmpty()) {
        const QPointer<QIODevice> device = readBacklog.takeFirst();
        if (device && device->isOpen() && device->bytesAvailable() > 0) {
            readBlock(device);
            return;
        }
    }
}

// Runs as a socket with bytes still to show is closed. Stop and every other
// close drop them; after the peer's own close they were sent before it, so
// they move into a buffer of ours and are shown like the rest.
void MainWindow::keepRestAfterRemoteClose(QTcpSocket *socket)
{
    if (socket->error() != QAbstractSocket::RemoteHostClosedError || socket->bytesAvailable() <= 0)
        return;
    auto *rest = new QBuffer(this);
    rest->setData(socket->readAll());
    rest->open(QIODevice::ReadOnly);
    const int at = readBacklog.indexOf(socket);
    if (at >= 0)
        readBacklog[at] = rest;
    else
        readBacklog.append(rest);
    readLater(rest);
}

void MainWindow::autoSend()
{
    autoRespond = checkBox->isChecked();
}
