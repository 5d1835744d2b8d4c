#ifndef RETDATA_H
#define RETDATA_H

#include <QByteArray>

// What the transmit encoder hands back: the bytes to send (or, when the line
// was malformed, the raw line), whether every escape was valid, and the byte
// count, which always equals bytes.size().
struct retdata
{
    QByteArray bytes;
    bool valid = false;
    int length = 0;
};

#endif // RETDATA_H
