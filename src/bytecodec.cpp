#include "bytecodec.h"

#include <QtGlobal>

#include <cstring>
#include <limits>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace ByteCodec {

namespace {

constexpr char lowerDigits[] = "0123456789abcdef";

// Each byte's value as the high and as the low digit of a hex pair; a byte
// that is no hex digit sets a bit above the byte range, so one OR of the
// two lookups gives the pair's value or a number above 0xff.
struct HexPairTable
{
    quint16 high[256];
    quint16 low[256];
    constexpr HexPairTable() : high(), low()
    {
        for (int c = 0; c < 256; ++c)
            high[c] = low[c] = 0x100;
        for (int d = 0; d < 16; ++d) {
            const int lower = lowerDigits[d];
            const int upper = d < 10 ? lower : lower - 'a' + 'A';
            high[lower] = high[upper] = quint16(d << 4);
            low[lower] = low[upper] = quint16(d);
        }
    }
};
constexpr HexPairTable hexPairs;

int hexPairValue(char high, char low)
{
    return hexPairs.high[uchar(high)] | hexPairs.low[uchar(low)];
}

// A display text of `size` bytes, refusing sizes an int cannot hold.
QByteArray uninitializedText(qint64 size)
{
    if (size > std::numeric_limits<int>::max())
        qBadAlloc();
    return QByteArray(int(size), Qt::Uninitialized);
}

// Copies plain bytes from in[i] up to the next '%' or `length`; returns where
// it stopped. `out` has room for as many bytes as are left in the input.
int copyPlainRun(const char *in, int i, int length, char *out, int &written)
{
#ifdef __SSE2__
    // Sixteen bytes a step; bytes stored past the '%' are overwritten later.
    const __m128i sign = _mm_set1_epi8('%');
    while (i + 16 <= length) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + written), block);
        const int signs = _mm_movemask_epi8(_mm_cmpeq_epi8(block, sign));
        if (signs) {
            const int run = __builtin_ctz(unsigned(signs));
            written += run;
            return i + run;
        }
        written += 16;
        i += 16;
    }
#endif
    while (i < length && in[i] != '%')
        out[written++] = in[i++];
    return i;
}

#ifdef __SSE2__
// Sixteen bytes' entries a step, as long as every store stays inside the
// text; returns how many bytes were done.
int hexBlocks(const uchar *in, int n, char *out, char lineBreakByte)
{
    const __m128i nibble = _mm_set1_epi8(0x0f);
    const __m128i nine = _mm_set1_epi8(9);
    const __m128i digitZero = _mm_set1_epi8('0');
    const __m128i letterGap = _mm_set1_epi8('a' - '0' - 10);
    const __m128i blank = _mm_set1_epi8(' ');
    const __m128i blankToBreak = _mm_set1_epi8(' ' ^ '\n');
    const __m128i breakByte = _mm_set1_epi8(lineBreakByte);
    const __m128i firstEntry = _mm_set1_epi64x(0xffffff);
    const __m128i secondEntry = _mm_set1_epi64x(0xffffff000000);

    const auto toDigits = [&](__m128i values) {
        const __m128i letters = _mm_and_si128(_mm_cmpgt_epi8(values, nine), letterGap);
        return _mm_add_epi8(_mm_add_epi8(values, digitZero), letters);
    };
    // Four entries, each padded to four bytes, become twelve bytes in two
    // eight-byte stores; the stores' last two bytes are overwritten next.
    const auto storeFour = [&](char *at, __m128i padded) {
        const __m128i packed = _mm_or_si128(_mm_and_si128(padded, firstEntry),
                                            _mm_and_si128(_mm_srli_epi64(padded, 8), secondEntry));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(at), packed);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(at + 6), _mm_unpackhi_epi64(packed, packed));
    };

    int i = 0;
    // The last store of a block reaches two bytes past its 48.
    for (; i + 17 <= n; i += 16, out += 48) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
        const __m128i high = toDigits(_mm_and_si128(_mm_srli_epi16(block, 4), nibble));
        const __m128i low = toDigits(_mm_and_si128(block, nibble));
        const __m128i isBreak = _mm_cmpeq_epi8(block, breakByte);
        const __m128i separators = _mm_xor_si128(blank, _mm_and_si128(isBreak, blankToBreak));

        const __m128i zero = _mm_setzero_si128();
        const __m128i pairsLow = _mm_unpacklo_epi8(high, low);
        const __m128i pairsHigh = _mm_unpackhi_epi8(high, low);
        const __m128i separatorsLow = _mm_unpacklo_epi8(separators, zero);
        const __m128i separatorsHigh = _mm_unpackhi_epi8(separators, zero);
        storeFour(out, _mm_unpacklo_epi16(pairsLow, separatorsLow));
        storeFour(out + 12, _mm_unpackhi_epi16(pairsLow, separatorsLow));
        storeFour(out + 24, _mm_unpacklo_epi16(pairsHigh, separatorsHigh));
        storeFour(out + 36, _mm_unpackhi_epi16(pairsHigh, separatorsHigh));
    }
    return i;
}
#endif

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
        if (in[i] != '%') {
            i = copyPlainRun(in, i, length, out, written);
            continue;
        }
        if (i + 2 < length) {
            const int value = hexPairValue(in[i + 1], in[i + 2]);
            if (value <= 0xff) {
                out[written++] = char(value);
                i += 3;
                continue;
            }
        }
        // "%%" is never a hex pair, so trying it second changes nothing.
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
    const auto *in = reinterpret_cast<const uchar *>(bytes.constData());
    char *out = text.data();
    int i = 0;
#ifdef __SSE2__
    i = hexBlocks(in, n, out, lineBreakByte);
    out += 3 * i;
#endif
    for (; i < n; ++i) {
        *out++ = lowerDigits[in[i] >> 4];
        *out++ = lowerDigits[in[i] & 0xf];
        *out++ = char(in[i]) == lineBreakByte ? '\n' : ' ';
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
    char *out = text.data();
    std::memcpy(out, bytes.constData(), size_t(n));
    if (zeroAtEnd)
        out[n] = '0';
    for (char *zero = out; (zero = static_cast<char *>(std::memchr(zero, '\0', size_t(out + n - zero))));)
        *zero++ = '0';
    return text;
}

} // namespace ByteCodec
