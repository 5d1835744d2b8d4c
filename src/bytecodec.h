#ifndef BYTECODEC_H
#define BYTECODEC_H

#include "retdata.h"

#include <QByteArray>

// The byte logic of the console: pure functions, no widgets, no state.
namespace ByteCodec {

// How far the escape reader got through a line.
struct EscapeScan
{
    QByteArray decoded; // the bytes decoded before reading stopped
    int stopIndex = 0; // the input length, or the position of the malformed '%'
    bool valid = true;
};

// Reads "%xx" and "%%" in the first `size` bytes of `line` (clamped to the
// line), stopping at the first malformed escape.
EscapeScan scanEscapes(const QByteArray &line, int size);

// A result record whose length is the size of its bytes.
retdata makeRecord(const QByteArray &bytes, bool valid);

// The encoder's answer: the decoded bytes, or, on a malformed escape, an
// invalid record holding all of `line` unchanged.
retdata encodeEscapes(const QByteArray &line, int size);

// Two lower-case hex digits and a blank per byte; `lineBreakByte` ends its
// line instead (twice when it is the last byte).
QByteArray hexForm(const QByteArray &bytes, char lineBreakByte);

// The bytes themselves, a zero byte shown as "0" ("00" when it is last).
QByteArray textForm(const QByteArray &bytes);

} // namespace ByteCodec

#endif // BYTECODEC_H
