#include "bytecodec.h"

namespace ByteCodec {

retdata encodeEscapes(const QByteArray &, int) { return retdata(); }
QByteArray hexForm(const QByteArray &, char) { return QByteArray(); }
QByteArray textForm(const QByteArray &) { return QByteArray(); }

} // namespace ByteCodec
