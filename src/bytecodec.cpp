#include "bytecodec.h"

#include <QtGlobal>

#include <cstring>
#include <limits>

namespace ByteCodec {

namespace {

constexpr char lowerDigits[] = "0123456789abcdef";

// Each byte's value as a hex digit, or -1 for a byte that is no hex digit.
struct HexDigitTable
{
    signed char value[256];
    constexpr HexDigitTable()
        : value()
    {
        for (int c = 0; c < 256; ++c)
            value[c] = -1;
        for (int d = 0; d < 16; ++d) {
            const int lower = lowerDigits[d];
            const int upper = d < 10 ? lower : lower - 'a' + 'A';
            value[lower] = value[upper] = static_cast<signed char>(d);
        }
    }
};
constexpr HexDigitTable hexDigits;

// Each byte's entry in the hex form: its two lower-case digits and a blank,
// padded to four bytes so that one store writes it.
struct HexEntryTable
{
    char entry[256][4];
    constexpr HexEntryTable()
        : entry()
    {
        for (int b = 0; b < 256; ++b) {
            entry[b][0] = lowerDigits[b >> 4];
            entry[b][1] = lowerDigits[b & 0xf];
            entry[b][2] = ' ';
        }
    }
};
constexpr HexEntryTable hexEntries;

int hexDigitValue(char c)
{
    return hexDigits.value[uchar(c)];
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
    // outgrows the input, and shrinking it at the end keeps its buffer.
    scan.decoded.resize(length);
    const char *in = line.constData();
    char *out = scan.decoded.data();
    int written = 0;
    int i = 0;
    while (i < length) {
        while (i < length && in[i] != '%')
            out[written++] = in[i++];
        if (i == length)
            break;
        if (i + 2 < length) {
            const int high = hexDigitValue(in[i + 1]);
            const int low = hexDigitValue(in[i + 2]);
            if (high >= 0 && low >= 0) {
                out[written++] = char(16 * high + low);
                i += 3;
                continue;
            }
        }
        // '%' is no hex digit, so trying "%%" second reads the same.
        if (i + 1 < length && in[i + 1] == '%') {
            out[written++] = '%';
            i += 2;
            continue;
        }
        scan.valid = false;
        break;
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

    const bool breakAtEnd = bytes.at(n - 1) == lineBreakByte;
    QByteArray text = uninitializedText(3 * qint64(n) + (breakAtEnd ? 1 : 0));
    const char *in = bytes.constData();
    char *out = text.data();
    // This call's table: the line-break byte's entry ends in a line break.
    char entries[256][4];
    std::memcpy(entries, hexEntries.entry, sizeof entries);
    entries[uchar(lineBreakByte)][2] = '\n';

    // Four bytes a store, of which the fourth is overwritten by the next
    // entry; the last entry is stored in its three bytes.
    int i = 0;
    for (; i < n - 1; ++i, out += 3)
        std::memcpy(out, entries[uchar(in[i])], 4);
    std::memcpy(out, entries[uchar(in[i])], 3);
    if (breakAtEnd)
        out[3] = '\n';
    return text;
}

QByteArray textForm(const QByteArray &bytes)
{
    const int n = bytes.size();
    if (n == 0)
        return QByteArray();

    const bool zeroAtEnd = bytes.at(n - 1) == '\0';
    QByteArray text = uninitializedText(qint64(n) + (zeroAtEnd ? 1 : 0));
    const char *in = bytes.constData();
    char *out = text.data();
    for (int i = 0; i < n; ++i)
        out[i] = in[i] == '\0' ? '0' : in[i];
    if (zeroAtEnd)
        out[n] = '0';
    return text;
}

} // namespace ByteCodec
