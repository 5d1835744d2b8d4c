#ifndef BYTECODEC_H
#define BYTECODEC_H

#include "retdata.h"

#include <QByteArray>

// The byte logic of the console: pure functions, no widgets, no state.
namespace ByteCodec {

// Decodes "%xx" and "%%" in the first `size` bytes of `line`. On a malformed
// escape the result is invalid and holds all of `line` unchanged.
retdata encodeEscapes(const QByteArray &line, int size);

// Two lower-case hex digits and a blank per byte; `lineBreakByte` ends its
// line instead (twice when it is the last byte).
QByteArray hexForm(const QByteArray &bytes, char lineBreakByte);

// The bytes themselves, a zero byte shown as "0" ("00" when it is last).
QByteArray textForm(const QByteArray &bytes);

} // namespace ByteCodec

#endif // BYTECODEC_H
