#ifndef MAINWINDOW_H
#define MAINWINDOW_H

#include "retdata.h"
#include "ui_mainwindow.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

class Form;
class QCloseEvent;
class QLed;
class QPlainTextEdit;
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
    void about();
    void createSocket();
    void checkState();
    void killSocket();
    void displayError(QAbstractSocket::SocketError socketError);
    void displaySent(QString str);
    void readSocket();
    void send1();
    void send2();
    void send3();
    void send4();
    void serverSocket();
    void acceptConnection();
    void clearLabel5();
    void readSettings();
    void saveSettings();
    bool openDatabase();
    void autoSend();
    void sendUser();
    void sendPass();
    retdata checkHex(QByteArray sendbuffer2, int sbsize);
    QByteArray getHex(QByteArray);
    QByteArray getAscii(QByteArray);
    void asciiTable();
    void txHelp();

private:
    friend struct MainWindowProbe; // test access to the members below

    QSqlDatabase settingsDb;
    QSqlQuery settingsQuery;
    retdata lastSend;
    retdata encoderResult;
    QString versionText;
    QLed *serverLed;
    QLed *clientLed;
    QTcpSocket *clientSocket;
    QTcpServer *tcpServer;
    QTcpSocket *serverConnection;
    QTcpSocket *lastReadSocket;
    QString appDirPath;
    QString dbFileSuffix;
    bool dbOpen;
    bool autoRespond;
    int scanIndex;
    int outCount;
    int inputLength;
    QByteArray encodeBuffer;
    char lineBreakByte;
    Form *asciiWindow;
    bool asciiOpen;

    // One timer clears a failed attempt's text, so an older failure cannot
    // wipe the text of a later attempt.
    QTimer *clearLabelTimer;

    // The one routine behind the six send actions; `action` indexes their table.
    void sendLine(int action);
    void showRoadUp(bool up);

    // Both panes are set up and written in one way: wrap anywhere, no undo
    // history, each text in one edit with its line break, then the scroll.
    static void setUpPane(QPlainTextEdit *pane);
    void showInPane(QPlainTextEdit *pane, const QString &text);
    // One bounded call of readSocket on a given device; the continuation has no sender.
    void readBlock(QIODevice *device);
    // Buffered bytes raise no new readyRead, so what a call leaves is read by a queued call.
    void readLater(QIODevice *device);
    void readBacklogNext();
    // The close that a peer's own close brings would drop its last bytes unshown.
    void keepRestAfterRemoteClose(QTcpSocket *socket);
    // Devices with bytes still to show, in turn; a QPointer, as a socket may go before its turn.
    QList<QPointer<QIODevice>> readBacklog;
    // One queued continuation at a time, however many sockets wait.
    bool readContinuationQueued;
    // Context of the sockets' close watch: it goes before the sockets do, as
    // the window's children close them only after its members are gone.
    QObject closeWatch;
};

#endif // MAINWINDOW_H
