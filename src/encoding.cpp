#include "mainwindow.h"

#include "bytecodec.h"

retdata MainWindow::checkHex(QByteArray, int) { return retdata(); }
QByteArray MainWindow::getHex(QByteArray) { return QByteArray(); }
QByteArray MainWindow::getAscii(QByteArray) { return QByteArray(); }
