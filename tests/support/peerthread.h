#ifndef PEERTHREAD_H
#define PEERTHREAD_H

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpSocket>
#include <QThread>

#include <atomic>

// A peer on a thread of its own, so that it really sends while the window's
// thread is busy. It talks only to loopback and ends by itself: once told to
// finish, when the connection goes, or at its deadline.
class PeerThread : public QThread
{
public:
    PeerThread(quint16 port, int deadlineMs)
        : port(port)
        , deadlineMs(deadlineMs)
    {
    }

    std::atomic<bool> connected{false};
    std::atomic<bool> finish{false};

protected:
    // What the peer does once connected; it checks alive() as it goes.
    virtual void talk(QTcpSocket &socket) = 0;

    bool alive(const QTcpSocket &socket) const
    {
        return !finish && socket.state() == QAbstractSocket::ConnectedState && clock.elapsed() < deadlineMs;
    }

private:
    void run() final
    {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (!socket.waitForConnected(10000))
            return;
        connected = true;
        clock.start();
        talk(socket);
    }

    const quint16 port;
    const int deadlineMs;
    QElapsedTimer clock;
};

#endif // PEERTHREAD_H
