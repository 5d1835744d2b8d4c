#include "bytecodec.h"

#include <QtGlobal>

#include <algorithm>
#include <cstring>
#include <limits>

namespace ByteCodec {

namespace {

int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A display text of `size` bytes, refusing sizes an int cannot hold.
QByteArray uninitializedText(qint64 size)
{
    if (size > std::numeric_limits<int>::max())
        qBadAlloc();
    return QByteArray(int(size), Qt::Uninitialized);
}

} // namespace

EscapeScan scanEscapes(const QByteArray &line, int size)
{
    EscapeScan scan;
    const int length = qBound(0, size, line.size());
    if (length == 0)
        return scan;

    // Every step yields one byte from at least one, so the output never
    // outgrows the input.
    scan.decoded.resize(length);
    const char *in = line.constData();
    char *out = scan.decoded.data();
    int written = 0;
    int i = 0;
    while (i < length) {
        // Copy the plain run up to the next '%' in one go.
        const void *sign = std::memchr(in + i, '%', size_t(length - i));
        const int runEnd = sign ? int(static_cast<const char *>(sign) - in) : length;
        std::memcpy(out + written, in + i, size_t(runEnd - i));
        written += runEnd - i;
        i = runEnd;
        if (i == length)
            break;

        if (i + 1 < length && in[i + 1] == '%') {
            out[written++] = '%';
            i += 2;
            continue;
        }
        const int high = i + 1 < length ? hexDigitValue(in[i + 1]) : -1;
        const int low = i + 2 < length ? hexDigitValue(in[i + 2]) : -1;
        if (high < 0 || low < 0) {
            scan.valid = false;
            break;
        }
        out[written++] = char(high << 4 | low);
        i += 3;
    }
    scan.decoded.resize(written);
    scan.stopIndex = i;
    return scan;
}

retdata makeRecord(const QByteArray &bytes, bool valid)
{
    retdata record;
    record.bytes = bytes;
    record.valid = valid;
    record.length = bytes.size();
    return record;
}

retdata encodeEscapes(const QByteArray &line, int size)
{
    const EscapeScan scan = scanEscapes(line, size);
    return scan.valid ? makeRecord(scan.decoded, true) : makeRecord(line, false);
}

QByteArray hexForm(const QByteArray &bytes, char lineBreakByte)
{
    const int n = bytes.size();
    if (n == 0)
        return QByteArray();

    static const char digits[] = "0123456789abcdef";
    const bool breakAtEnd = bytes.at(n - 1) == lineBreakByte;
    QByteArray text = uninitializedText(3 * qint64(n) + (breakAtEnd ? 1 : 0));
    char *out = text.data();
    for (const char byte : bytes) {
        const auto value = uchar(byte);
        *out++ = digits[value >> 4];
        *out++ = digits[value & 0xf];
        *out++ = byte == lineBreakByte ? '\n' : ' ';
    }
    if (breakAtEnd)
        *out = '\n';
    return text;
}

QByteArray textForm(const QByteArray &bytes)
{
    const int n = bytes.size();
    if (n == 0)
        return QByteArray();

    const bool zeroAtEnd = bytes.at(n - 1) == '\0';
    QByteArray text = uninitializedText(qint64(n) + (zeroAtEnd ? 1 : 0));
    char *out = std::replace_copy(bytes.constBegin(), bytes.constEnd(), text.data(), '\0', '0');
    if (zeroAtEnd)
        *out = '0';
    return text;
}

} // namespace ByteCodec
