#ifndef SYSTEMCALLS_H
#define SYSTEMCALLS_H

#include <QByteArray>
#include <QString>
#include <QtGlobal>

class QHostAddress;

// The program's calls to the system past the toolkit, one branch per platform
// in systemcalls.cpp. A descriptor is the toolkit's socketDescriptor().
namespace SystemCalls {

// A socket made, bound and listening on the address and port with the
// system's longest queue, for QTcpServer::setSocketDescriptor; -1 where the
// queue is lengthened on the toolkit's own socket instead, or on failure.
qintptr openLongQueueListener(const QHostAddress &address, quint16 port);

// Closes a socket from openLongQueueListener that the toolkit did not take.
void closeSocket(qintptr descriptor);

// Asks for the system's longest queue on a socket that listens already;
// false where that cannot be done, and the queue stays as it was.
bool lengthenListenQueue(qintptr descriptor);

// Whether the system holds bytes or a close for the socket, asked without waiting.
bool somethingWaits(qintptr descriptor);

// Hands bytes to the system without waiting and without raising a signal.
// Returns what it took; 0 when it takes nothing now, or where there is no
// such send (the caller then writes through the toolkit); -1 when the peer
// has gone.
qint64 sendDirect(qintptr descriptor, const char *data, qint64 size);

// The file at a path as the system knows it, empty when there is none: the
// same while the file stays, another once it is replaced.
QByteArray fileIdentity(const QString &path);

} // namespace SystemCalls

#endif // SYSTEMCALLS_H
