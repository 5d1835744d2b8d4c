#ifndef MAINWINDOW_H
#define MAINWINDOW_H

#include "retdata.h"
#include "ui_mainwindow.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QMainWindow>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

class Form;
class QCloseEvent;
class QLed;
class QTcpServer;
class QTcpSocket;
class QTimer;

class MainWindow : public QMainWindow, public Ui::MainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private slots:
    // The declaration order is fixed; each group names the file that holds it.
    // helpboxes.cpp
    void about();
    // connections.cpp
    void createSocket();
    void checkState();
    void killSocket();
    void displayError(QAbstractSocket::SocketError socketError);
    // sending.cpp
    void displaySent(QString str);
    // receiving.cpp
    void readSocket();
    // sending.cpp
    void send1();
    void send2();
    void send3();
    void send4();
    // connections.cpp
    void serverSocket();
    void acceptConnection();
    void clearLabel5();
    // settings.cpp
    void readSettings();
    void saveSettings();
    bool openDatabase();
    // receiving.cpp
    void autoSend();
    // sending.cpp
    void sendUser();
    void sendPass();
    // encoding.cpp
    retdata checkHex(QByteArray sendbuffer2, int sbsize);
    QByteArray getHex(QByteArray);
    QByteArray getAscii(QByteArray);
    // mainwindow.cpp
    void asciiTable();
    // helpboxes.cpp
    void txHelp();

private:
    friend struct MainWindowProbe; // test access to the members below

    QSqlDatabase settingsDb;
    QSqlQuery settingsQuery;
    retdata lastSend;
    retdata encoderResult;
    QString versionText = QStringLiteral(HALVECROFT_VERSION); // project(VERSION) in CMakeLists.txt
    QLed *serverLed = nullptr;
    QLed *clientLed = nullptr;
    QTcpSocket *clientSocket = nullptr;
    QTcpServer *tcpServer = nullptr;
    QTcpSocket *serverConnection = nullptr;
    QTcpSocket *lastReadSocket = nullptr;
    QString appDirPath;
    QString dbFileSuffix = QStringLiteral("/halvecroft.db");
    bool dbOpen = false;
    bool autoRespond = false;
    int scanIndex = 0;
    int outCount = 0;
    int inputLength = 0;
    QByteArray encodeBuffer;
    char lineBreakByte = '\n';
    Form *asciiWindow = nullptr;
    bool asciiOpen = false;

    // One timer clears a failed attempt's text, so an older failure cannot
    // wipe the text of a later attempt.
    QTimer *clearLabelTimer = nullptr;

    // The one routine behind the six send actions; `action` indexes their table.
    void sendLine(int action);
    void showRoadUp(bool up);
    // Stop frees the closed accepted connections, so they do not pile up.
    void releaseEarlierConnections();

    // Only a row this run has read may be written back at close.
    bool settingsRead = false;
    // Why the row was not read, for the box of a close that saves nothing.
    QString settingsReadError;
    // One connection error box at a time: errors while it is open show none.
    bool errorBoxOpen = false;
    // A remote close came while that box was open; the Stop follows the box.
    bool stopPending = false;
};

#endif // MAINWINDOW_H
