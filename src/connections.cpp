#include "mainwindow.h"

#include "qled.h"
#include "systemcalls.h"

#include <QColor>
#include <QHostAddress>
#include <QList>
#include <QMessageBox>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace {

// Bytes a connection takes from the system ahead of the window's reads: when
// it is full, TCP holds a faster peer back instead of memory growing with it.
const qint64 readBufferBytes = 1024 * 1024;

// Lamp colour of each socket state; checkState finds the row by its state.
struct StateColour
{
    QAbstractSocket::SocketState state;
    int red;
    int green;
    int blue;
};

const StateColour stateColours[] = {
    {QAbstractSocket::UnconnectedState, 255, 0, 0},  {QAbstractSocket::HostLookupState, 205, 205, 0},
    {QAbstractSocket::ConnectingState, 238, 238, 0}, {QAbstractSocket::ConnectedState, 0, 255, 0},
    {QAbstractSocket::BoundState, 173, 255, 47},     {QAbstractSocket::ListeningState, 0, 0, 255},
    {QAbstractSocket::ClosingState, 255, 128, 0},
};

// The current accepted connection first, then every other one the server
// has handed out and that is still a child of it.
QList<QTcpSocket *> acceptedConnections(QTcpServer *server, QTcpSocket *current)
{
    QList<QTcpSocket *> sockets{current};
    const auto children = server->findChildren<QTcpSocket *>(QString(), Qt::FindDirectChildrenOnly);
    for (QTcpSocket *socket : children) {
        if (socket != current)
            sockets << socket;
    }
    return sockets;
}

// Unrouted before it closes, so its close raises no box and no read.
void unhookAndClose(QTcpSocket *socket, QObject *window)
{
    QObject::disconnect(socket, SIGNAL(error(QAbstractSocket::SocketError)), window,
                        SLOT(displayError(QAbstractSocket::SocketError)));
    // Every route of its readyRead to the window, by name or direct.
    QObject::disconnect(socket, &QIODevice::readyRead, window, nullptr);
    if (socket->isOpen()) {
        socket->disconnectFromHost();
        socket->close();
    }
}

// The toolkit listens with a queue of 50 connections: while the window is
// busy, the system would drop further peers, even ones already sending. So
// the server asks for the system's longest queue: on a socket made for it
// where a second listen() is not sure to work, else on the toolkit's own. If
// neither works, the toolkit's queue stays, and the box shows its error text.
bool listenWithLongQueue(QTcpServer *server, const QHostAddress &address, quint16 port)
{
    const qintptr made = SystemCalls::openLongQueueListener(address, port);
    if (made != -1) {
        if (server->setSocketDescriptor(made))
            return true;
        SystemCalls::closeSocket(made);
    }
    if (!server->listen(address, port))
        return false;
    SystemCalls::lengthenListenQueue(server->socketDescriptor());
    return true;
}

} // namespace

void MainWindow::createSocket()
{
    clientSocket->setReadBufferSize(readBufferBytes);
    clientSocket->connectToHost(lineEdit->text(), quint16(spinBox->value()), QIODevice::ReadWrite,
                                QAbstractSocket::AnyIPProtocol);
    clientSocket->waitForConnected(5000);

    if (clientSocket->state() == QAbstractSocket::ConnectedState) {
        // A success outlives the clear of any earlier failure.
        clearLabelTimer->stop();
        clientLed->setColor(QColor(0, 255, 0));
        label_5->setText(tr("Connected to ") + lineEdit->text() + QLatin1Char(':') + spinBox->cleanText());
        connect(clientSocket, SIGNAL(readyRead()), this, SLOT(readSocket()));
        showRoadUp(true);
        connect(clientSocket, SIGNAL(error(QAbstractSocket::SocketError)), this,
                SLOT(displayError(QAbstractSocket::SocketError)));
        return;
    }

    label_5->setText(clientSocket->errorString());
    clientLed->setColor(QColor(255, 0, 0));
    clearLabelTimer->start();
    showRoadUp(false);
}

void MainWindow::checkState()
{
    const QAbstractSocket::SocketState state = serverConnection->state();
    for (const StateColour &entry : stateColours) {
        if (entry.state == state) {
            serverLed->setColor(QColor(entry.red, entry.green, entry.blue));
            return;
        }
    }
}

void MainWindow::killSocket()
{
    // Every accepted connection goes, not only the newest: an older one left
    // open would never be read and its later close would stop a new road.
    disconnect(tcpServer, SIGNAL(newConnection()), this, SLOT(acceptConnection()));
    const QList<QTcpSocket *> accepted = acceptedConnections(tcpServer, serverConnection);
    for (QTcpSocket *socket : accepted)
        unhookAndClose(socket, this);
    checkState();
    label_9->clear();
    tcpServer->close();
    releaseEarlierConnections();

    unhookAndClose(clientSocket, this);
    label_5->clear();
    clientLed->setColor(QColor(255, 0, 0));

    showRoadUp(false);
}

// Closed connections other than the current one are freed, so they do not
// pile up under the server; the current one stays for the lamp and the checks.
// Asked of the server afresh, after its close() has dropped any it had not
// handed out yet.
void MainWindow::releaseEarlierConnections()
{
    const QList<QTcpSocket *> accepted = acceptedConnections(tcpServer, serverConnection);
    for (QTcpSocket *socket : accepted) {
        if (socket != serverConnection)
            freeConnection(socket);
    }
}

// Later, not now: Stop can run inside this very socket's error signal.
void MainWindow::freeConnection(QTcpSocket *socket)
{
    if (lastReadSocket == socket)
        lastReadSocket = serverConnection;
    socket->deleteLater();
}

// An earlier peer that has gone, with all it sent shown, is freed at once:
// every route a socket keeps to the window lengthens the lookup of each
// signal's sender, so thousands of short-lived peers would slow every read.
// Not the socket whose error box is open: its signal is still running.
void MainWindow::releaseClosedConnection(QTcpSocket *socket)
{
    if (socket->parent() != tcpServer || socket == serverConnection || socket == errorBoxSocket
        || socket->state() != QAbstractSocket::UnconnectedState || socket->bytesAvailable() > 0)
        return;
    unhookAndClose(socket, this);
    freeConnection(socket);
}

void MainWindow::displayError(QAbstractSocket::SocketError socketError)
{
    const bool remoteClose = socketError == QAbstractSocket::RemoteHostClosedError;

    // One box at a time: a burst of failing peers would otherwise stack a
    // box, and a nested event loop, per peer. A remote close seen meanwhile
    // is kept, and its Stop runs once the open box is closed.
    if (errorBoxOpen) {
        stopPending = stopPending || remoteClose;
        return;
    }

    QString text;
    if (remoteClose) {
        text = tr("The remote host closed the connection");
    } else {
        // The text of the socket that failed, which need not be the client's.
        QTcpSocket *failed = qobject_cast<QTcpSocket *>(sender());
        if (!failed)
            failed = clientSocket;
        text = tr("The following error occurred: ") + failed->errorString();
    }

    errorBoxOpen = true;
    errorBoxSocket = qobject_cast<QTcpSocket *>(sender());
    QMessageBox::warning(this, tr("Halvecroft"), text);
    errorBoxOpen = false;
    errorBoxSocket = nullptr;

    if (remoteClose || stopPending) {
        stopPending = false;
        killSocket();
    }
}

void MainWindow::serverSocket()
{
    const QString typed = lineEdit->text();
    QHostAddress address;
    // A text that is no address would give the null address, and that listens
    // on every interface: a typo must not open the port to every network.
    const bool isAddress = address.setAddress(typed);
    const quint16 port = quint16(spinBox->value());

    if (!tcpServer->isListening() && !(isAddress && listenWithLongQueue(tcpServer, address, port))) {
        const QString reason = isAddress ? tcpServer->errorString()
                                         : tr("\"%1\" is not an IP address; type an address such as 127.0.0.1, "
                                              "or 0.0.0.0 to listen on every interface.")
                                               .arg(typed);
        QMessageBox::critical(this, tr("Halvecroft Server"), tr("Unable to start the server: ") + reason);
        showRoadUp(false);
        return;
    }

    // Port 0 lets the system choose; show the one it chose.
    const quint16 shownPort = port == 0 ? tcpServer->serverPort() : port;
    label_9->setText(tr("Listening on ") + address.toString() + QLatin1Char(':') + QString::number(shownPort));
    serverLed->setColor(QColor(255, 255, 0));
    showRoadUp(true);
    connect(tcpServer, SIGNAL(newConnection()), this, SLOT(acceptConnection()));
}

void MainWindow::acceptConnection()
{
    QTcpSocket *next = tcpServer->nextPendingConnection();
    if (!next)
        return;

    serverConnection = next;
    serverConnection->setReadBufferSize(readBufferBytes);
    connect(serverConnection, &QIODevice::readyRead, this, [this, next] { readFrom(next); });
    connect(serverConnection, SIGNAL(error(QAbstractSocket::SocketError)), this,
            SLOT(displayError(QAbstractSocket::SocketError)));
    connect(next, &QAbstractSocket::disconnected, &closeWatch, [this, next] { releaseClosedConnection(next); });
    label_9->setText(tr("Connected to host"));
    checkState();
}

// One road at a time: while one is up only Stop is enabled.
void MainWindow::showRoadUp(bool up)
{
    pushButton_7->setEnabled(up);
    pushButton_2->setEnabled(!up);
    pushButton->setEnabled(!up);
}

void MainWindow::clearLabel5()
{
    label_5->clear();
}
