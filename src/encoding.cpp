#include "mainwindow.h"

#include "bytecodec.h"

#include <QMessageBox>

retdata MainWindow::checkHex(QByteArray sendbuffer2, int sbsize)
{
    encoderResult.bytes.clear();
    encodeBuffer.clear();
    inputLength = sbsize;
    outCount = 0;
    scanIndex = 0;

    const ByteCodec::EscapeScan scan = ByteCodec::scanEscapes(sendbuffer2, inputLength);
    encodeBuffer = scan.decoded;
    outCount = encodeBuffer.size();
    scanIndex = scan.stopIndex;
    if (scan.valid) {
        encoderResult = ByteCodec::makeRecord(encodeBuffer, true);
        return encoderResult;
    }

    // One box at a time: replies served while it is open would each nest a
    // box, and an event loop, of their own. They still fail without it.
    if (!formatBoxOpen) {
        formatBoxOpen = true;
        QMessageBox::warning(this, tr("Data Format Error"),
                             tr("There are some invaild Hex values in the data to be sent\n\n"
                                "Please fix the data and try again\n"),
                             QMessageBox::Ok);
        formatBoxOpen = false;
    }
    // Sends served while a box was open may have reused the work members,
    // so the answer is built from the raw line alone.
    encoderResult = ByteCodec::makeRecord(sendbuffer2, false);
    return encoderResult;
}

QByteArray MainWindow::getHex(QByteArray bytes)
{
    scanIndex = bytes.size();
    return ByteCodec::hexForm(bytes, lineBreakByte);
}

QByteArray MainWindow::getAscii(QByteArray bytes)
{
    scanIndex = bytes.size();
    return ByteCodec::textForm(bytes);
}
