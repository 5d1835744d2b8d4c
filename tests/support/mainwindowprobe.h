/*
 * Wraps one MainWindow and hands its private fields back as mutable references and its private
 * helpers as plain forwarding calls, so a test can both inspect and change the window's state.
 * Because each accessor returns a reference into the window, a write through the probe, such as
 * setting dbOpen() or replacing clientSocket(), changes the live window, not a copy. The probe
 * holds only a reference, so it must not outlive the window it was built with. invoke runs a slot
 * by name through the meta-object with a direct connection, so the slot has finished before invoke
 * returns.
 */
#ifndef MAINWINDOWPROBE_H
#define MAINWINDOWPROBE_H

#include "mainwindow.h"

#include <QMetaObject>

// Reaches the window's private members and slots for the tests.
struct MainWindowProbe
{
    explicit MainWindowProbe(MainWindow &window)
        : w(window)
    {
    }
    // Bound once in the constructor; every accessor below reads or writes through it.
    MainWindow &w;

    QSqlDatabase &settingsDb() { return w.settingsDb; }
    QSqlQuery &settingsQuery() { return w.settingsQuery; }
    retdata &lastSend() { return w.lastSend; }
    retdata &encoderResult() { return w.encoderResult; }
    QString &versionText() { return w.versionText; }
    // Returns a reference to the pointer itself, so a test can swap the widget the window uses or
    // set it to null.
    QLed *&serverLed() { return w.serverLed; }
    QLed *&clientLed() { return w.clientLed; }
    QTcpSocket *&clientSocket() { return w.clientSocket; }
    QTcpServer *&tcpServer() { return w.tcpServer; }
    QTcpSocket *&serverConnection() { return w.serverConnection; }
    QTcpSocket *&lastReadSocket() { return w.lastReadSocket; }
    QString &appDirPath() { return w.appDirPath; }
    QString &dbFileSuffix() { return w.dbFileSuffix; }
    bool &dbOpen() { return w.dbOpen; }
    bool &autoRespond() { return w.autoRespond; }
    int &scanIndex() { return w.scanIndex; }
    int &outCount() { return w.outCount; }
    int &inputLength() { return w.inputLength; }
    QByteArray &encodeBuffer() { return w.encodeBuffer; }
    char &lineBreakByte() { return w.lineBreakByte; }
    Form *&asciiWindow() { return w.asciiWindow; }
    bool &asciiOpen() { return w.asciiOpen; }
    QTimer *&clearLabelTimer() { return w.clearLabelTimer; }
    QList<QPlainTextEdit *> &trimmedPanes() { return w.trimmedPanes; }

    // Passes the line's own size as the length, so a test checks the whole array without supplying
    // a separate count.
    retdata checkHex(const QByteArray &line) { return w.checkHex(line, line.size()); }
    QByteArray getHex(const QByteArray &bytes) { return w.getHex(bytes); }
    QByteArray getAscii(const QByteArray &bytes) { return w.getAscii(bytes); }
    bool openDatabase() { return w.openDatabase(); }
    void readSettings() { w.readSettings(); }
    void saveSettings() { w.saveSettings(); }
    void checkState() { w.checkState(); }
    void displaySent(const QString &text) { w.displaySent(text); }
    void readBlock(QIODevice *device) { w.readBlock(device); }
    void showTrimmedPanes() { w.showTrimmedPanes(); }

    // Runs any slot by name, as a signal would.
    void invoke(const char *slot) { QMetaObject::invokeMethod(&w, slot, Qt::DirectConnection); }
};

#endif // MAINWINDOWPROBE_H
