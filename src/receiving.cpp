#include "mainwindow.h"

#include <QTcpSocket>
#include <QTextCursor>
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
    // One edit, so the pane lays out the block's paragraph once, not again
    // for its line break.
    QTextCursor edit(textBrowser_2->document());
    edit.beginEditBlock();
    textBrowser_2->insertPlainText(QString::fromUtf8(shown));
    textBrowser_2->insertPlainText(QStringLiteral("\n"));
    edit.endEditBlock();
    textBrowser_2->ensureCursorVisible();
}

void MainWindow::autoSend()
{
    autoRespond = checkBox->isChecked();
}
