#include "systemcalls.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkInterface>

#include <limits>

#if defined(Q_OS_WIN) && !defined(Q_OS_WINRT)
#define HALVECROFT_WINSOCK
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <cstring>

// winsock2.h before windows.h, or windows.h brings the old winsock.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>
#elif defined(Q_OS_UNIX)
#define HALVECROFT_POSIX
#include <cerrno>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

#ifndef HALVECROFT_POSIX
// The toolkit's view of a file. It misses a replacement that keeps both the
// creation and the modification time (a copy that keeps its times, on a file
// system without creation times); a write in place counts as a replacement,
// which costs a reopen and nothing else.
QByteArray toolkitFileIdentity(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return QByteArray();
    return QByteArray::number(info.birthTime().toMSecsSinceEpoch()) + ':'
        + QByteArray::number(info.lastModified().toMSecsSinceEpoch());
}
#endif

} // namespace

#if defined(HALVECROFT_POSIX)

// Linux and macOS.

qintptr SystemCalls::openLongQueueListener(const QHostAddress &, quint16)
{
    // A second listen() on the toolkit's socket serves here.
    return -1;
}

void SystemCalls::closeSocket(qintptr descriptor)
{
    ::close(int(descriptor));
}

// The toolkit listens with a queue of 50 connections; a second listen()
// asks for more, and the system gives at most its own limit.
bool SystemCalls::lengthenListenQueue(qintptr descriptor)
{
    return ::listen(int(descriptor), std::numeric_limits<int>::max()) == 0;
}

bool SystemCalls::somethingWaits(qintptr descriptor)
{
    pollfd watched{int(descriptor), POLLIN, 0};
    return ::poll(&watched, 1, 0) == 1 && watched.revents != 0;
}

// SIGPIPE: the toolkit's Unix socket engine sets no SO_NOSIGPIPE. It ignores
// SIGPIPE for the whole process, and only when it first writes (nativeWrite
// calls qt_safe_write_nosignal, which calls qt_ignore_sigpipe). A send here
// may come before any write of the toolkit's, so it keeps the signal away
// itself: with MSG_NOSIGNAL (Linux), else by telling the socket to raise
// none (SO_NOSIGPIPE, macOS); where neither exists, the toolkit writes.
#if defined(MSG_NOSIGNAL) || defined(SO_NOSIGPIPE)
qint64 SystemCalls::sendDirect(qintptr descriptor, const char *data, qint64 size)
{
    const int socket = int(descriptor);
#if defined(MSG_NOSIGNAL)
    const int flags = MSG_NOSIGNAL | MSG_DONTWAIT;
#else
    const int on = 1;
    if (::setsockopt(socket, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on) != 0)
        return 0;
    const int flags = MSG_DONTWAIT;
#endif
    for (;;) {
        const ssize_t sent = ::send(socket, data, size_t(size), flags);
        if (sent >= 0)
            return sent;
        if (errno == EINTR)
            continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
}
#else
qint64 SystemCalls::sendDirect(qintptr, const char *, qint64)
{
    return 0;
}
#endif

QByteArray SystemCalls::fileIdentity(const QString &path)
{
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return QByteArray();
    return QByteArray::number(quint64(info.st_dev)) + ':' + QByteArray::number(quint64(info.st_ino));
}

#elif defined(HALVECROFT_WINSOCK)

// Windows: winsock has no SIGPIPE and no MSG_NOSIGNAL, and stat() leaves the
// file's index 0.

namespace {

#ifndef WSA_FLAG_NO_HANDLE_INHERIT
#define WSA_FLAG_NO_HANDLE_INHERIT 0x80
#endif

// The toolkit starts winsock for its own sockets; the server's socket is made
// here before the toolkit has one, so it is started here too (it counts).
bool winsockStarted()
{
    struct Winsock
    {
        Winsock()
        {
            WSADATA data;
            started = WSAStartup(MAKEWORD(2, 2), &data) == 0;
        }
        ~Winsock()
        {
            if (started)
                WSACleanup();
        }
        bool started = false;
    };
    static const Winsock winsock;
    return winsock.started;
}

// The address's interface number, from its scope: a number or a name.
ULONG scopeIndex(const QHostAddress &address)
{
    const QString scope = address.scopeId();
    bool isNumber = false;
    const uint index = scope.toUInt(&isNumber);
    return isNumber ? index : ULONG(QNetworkInterface::interfaceIndexFromName(scope));
}

} // namespace

// Winsock's documentation says both that a second listen() updates the queue
// and that it succeeds without changing it: so the socket is listening with
// SOMAXCONN from the start, made and bound as the toolkit would.
qintptr SystemCalls::openLongQueueListener(const QHostAddress &address, quint16 port)
{
    sockaddr_storage where{};
    int whereSize = 0;
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        auto *v4 = reinterpret_cast<sockaddr_in *>(&where);
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        v4->sin_addr.s_addr = htonl(address.toIPv4Address());
        whereSize = sizeof(sockaddr_in);
    } else if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        auto *v6 = reinterpret_cast<sockaddr_in6 *>(&where);
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        memcpy(&v6->sin6_addr, &bytes, sizeof bytes);
        v6->sin6_scope_id = scopeIndex(address);
        whereSize = sizeof(sockaddr_in6);
    } else {
        // Both families at once: the toolkit's way.
        return -1;
    }
    if (!winsockStarted())
        return -1;

    const SOCKET socket = ::WSASocketW(where.ss_family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                       WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (socket == INVALID_SOCKET)
        return -1;
    if (where.ss_family == AF_INET6) {
        // An IPv6 address listens on IPv6 only, as with the toolkit.
        const DWORD only = 1;
        ::setsockopt(socket, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char *>(&only), sizeof only);
    }
    if (::bind(socket, reinterpret_cast<const sockaddr *>(&where), whereSize) != 0
        || ::listen(socket, SOMAXCONN) != 0) {
        ::closesocket(socket);
        return -1;
    }
    return qintptr(socket);
}

void SystemCalls::closeSocket(qintptr descriptor)
{
    ::closesocket(SOCKET(descriptor));
}

bool SystemCalls::lengthenListenQueue(qintptr)
{
    // Not done here: see openLongQueueListener.
    return false;
}

bool SystemCalls::somethingWaits(qintptr descriptor)
{
    WSAPOLLFD watched{};
    watched.fd = SOCKET(descriptor);
    watched.events = POLLRDNORM;
    return ::WSAPoll(&watched, 1, 0) == 1 && watched.revents != 0;
}

qint64 SystemCalls::sendDirect(qintptr descriptor, const char *data, qint64 size)
{
    // The toolkit's sockets do not block.
    const int part = int(qMin<qint64>(size, std::numeric_limits<int>::max()));
    const int sent = ::send(SOCKET(descriptor), data, part, 0);
    if (sent != SOCKET_ERROR)
        return sent;
    return ::WSAGetLastError() == WSAEWOULDBLOCK ? 0 : -1;
}

// The volume and the file's index; the toolkit's view where the file cannot
// be opened to ask (any sharing is allowed, so an open database is no bar).
QByteArray SystemCalls::fileIdentity(const QString &path)
{
    const QString native = QDir::toNativeSeparators(path);
    const HANDLE file = ::CreateFileW(reinterpret_cast<const wchar_t *>(native.utf16()), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return toolkitFileIdentity(path);
    BY_HANDLE_FILE_INFORMATION info;
    const bool known = ::GetFileInformationByHandle(file, &info);
    ::CloseHandle(file);
    if (!known)
        return toolkitFileIdentity(path);
    const quint64 index = (quint64(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return QByteArray::number(quint64(info.dwVolumeSerialNumber)) + ':' + QByteArray::number(index);
}

#else

// Elsewhere, the toolkit's own path: its listen queue of 50; no look before a
// send and no send past the toolkit, so a write to a peer that has reset
// closes the socket with the peer's last bytes unread; and the toolkit's view
// of a file.

qintptr SystemCalls::openLongQueueListener(const QHostAddress &, quint16)
{
    return -1;
}

void SystemCalls::closeSocket(qintptr) {}

bool SystemCalls::lengthenListenQueue(qintptr)
{
    return false;
}

bool SystemCalls::somethingWaits(qintptr)
{
    return false;
}

qint64 SystemCalls::sendDirect(qintptr, const char *, qint64)
{
    return 0;
}

QByteArray SystemCalls::fileIdentity(const QString &path)
{
    return toolkitFileIdentity(path);
}

#endif
