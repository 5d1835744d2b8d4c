// Feeds arbitrary bytes to the escape encoder and both display forms and
// aborts on any broken invariant.

#include "bytecodec.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Prints the broken invariant's text to stderr and aborts, so the fuzzer records the input as a
// crash; a holding invariant returns with no effect.
void require(bool holds, const char *what)
{
    if (holds)
        return;
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

// Every byte written as "%xx", with the digit case taken from the byte's own bits.
QByteArray asEscapes(const QByteArray &bytes)
{
    static const char lower[] = "0123456789abcdef";
    static const char upper[] = "0123456789ABCDEF";
    QByteArray line;
    line.reserve(3 * bytes.size());
    for (const char byte : bytes) {
        const auto value = uchar(byte);
        line += '%';
        // Bit 0 of the byte picks the case of the high digit and bit 1 the case of the low one, so
        // 0xAB gives "%AB" and 0xA8 gives "%a8", and the decoder meets both cases.
        line += (value & 1 ? upper : lower)[value >> 4];
        line += (value & 2 ? upper : lower)[value & 0xf];
    }
    return line;
}

void checkEncoder(const QByteArray &input)
{
    const retdata record = ByteCodec::encodeEscapes(input, input.size());
    require(record.length == record.bytes.size(), "length equals the size of bytes");
    if (!record.valid) {
        require(record.bytes == input, "a failure returns the raw input");
        require(input.contains('%'), "only a '%' can fail");
        return;
    }
    // Each decoded byte uses one, two or three input bytes, so the output is never longer than the
    // input.
    require(record.bytes.size() <= input.size(), "decoding never grows the line");
    if (!input.contains('%'))
        require(record.bytes == input, "a line without '%' passes unchanged");

    // The decoded bytes are written again as three-character escapes and read back, so every byte
    // value must pass through the decoder unchanged.
    const retdata again = ByteCodec::encodeEscapes(asEscapes(record.bytes), 3 * record.bytes.size());
    require(again.valid && again.bytes == record.bytes, "bytes written as escapes come back");
}

// The hex form written the obvious way, byte by byte, against which the
// codec's table-driven loop is held.
QByteArray referenceHex(const QByteArray &input, char lineBreakByte)
{
    static const char digits[] = "0123456789abcdef";
    QByteArray text;
    for (const char byte : input) {
        text += digits[uchar(byte) >> 4];
        text += digits[uchar(byte) & 0xf];
        text += byte == lineBreakByte ? '\n' : ' ';
    }
    if (!input.isEmpty() && input.back() == lineBreakByte)
        text += '\n';
    return text;
}

void checkHexForm(const QByteArray &input)
{
    const int n = input.size();
    const QByteArray hex = ByteCodec::hexForm(input, '\n');
    // A trailing break byte adds one more line break: "a\n" gives "61 0a\n\n", which is 7 bytes,
    // or 3 × 2 + 1.
    const bool breakAtEnd = n > 0 && input.at(n - 1) == '\n';
    require(hex.size() == 3 * n + (breakAtEnd ? 1 : 0), "hex form is 3n or 3n + 1 long");
    require(!hex.contains('\0'), "hex form holds no zero byte");
    // QByteArray::fromHex skips the blanks and line breaks, so the digits alone must rebuild the
    // input.
    require(QByteArray::fromHex(hex) == input, "hex form names every byte");
    require(hex == referenceHex(input, '\n'), "hex form matches the plain per-byte form");
    // The input's first byte, which can be any value including zero, becomes the break byte; an
    // empty input uses '\r'.
    const char otherBreak = n > 0 ? input.at(0) : '\r';
    require(ByteCodec::hexForm(input, otherBreak) == referenceHex(input, otherBreak),
            "hex form breaks after any chosen byte");
}

void checkTextForm(const QByteArray &input)
{
    const int n = input.size();
    const QByteArray text = ByteCodec::textForm(input);
    // A trailing zero shows as "00", so "a\0" gives "a00", which is 3 bytes, or n + 1.
    const bool zeroAtEnd = n > 0 && input.at(n - 1) == '\0';
    require(text.size() == n + (zeroAtEnd ? 1 : 0), "text form is n or n + 1 long");
    require(!text.contains('\0'), "text form holds no zero byte");
    QByteArray expected = input;
    expected.replace('\0', '0');
    if (zeroAtEnd)
        expected += '0';
    require(text == expected, "text form is the input with each zero shown as 0");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    // The checks run in turn and any broken invariant aborts inside them, so returning 0 means
    // every invariant held.
    checkEncoder(input);
    checkHexForm(input);
    checkTextForm(input);
    return 0;
}
