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
class Pane;
class QCloseEvent;
class QLabel;
class QLed;
class QPlainTextEdit;
class QTcpServer;
class QTcpSocket;
class QTimer;

// The form's object names (fixed by mainwindow.ui), for reading the slots:
//   lineEdit, spinBox                    address, port
//   pushButton, pushButton_2, _7         Socket, Server, Stop
//   label_5, label_9                     client status text, server status text
//   frame                                holds the lamps qLed (server), qLed_2 (client)
//   lineEdit_3, lineEdit_4               user name, password; sent by pushButton_8, _9
//   lineEdit_2, _5, _6, _7               Send 1 to 4 lines; sent by pushButton_3 to _6
//   checkBox_3/_4, _6/_5, _8/_7, _10/_9  CR/LF switches of Send 1 to 4
//   checkBox, spinBox_2                  Auto Respond from Send 4, its delay in ms
//   textBrowser, checkBox_11, pushButton_11    Sent pane, its hex switch, its Clear
//   textBrowser_2, checkBox_2, pushButton_10   Received pane, its hex switch, its Clear
//   statusbar                            tells that a pane dropped older text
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

    // The constructor's steps, in the order it runs them.
    void setIcons();
    void createLamps();
    void createSocketsAndServer();
    void initActionsConnections();
    void setStartValues();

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

    // The "Data Format Error" box is open: a bad line meanwhile shows none.
    bool formatBoxOpen = false;

    // The one routine behind the six send actions; `action` indexes their table.
    void sendLine(int action);
    // Writes to one connection and sends at once, after reading what its peer sent.
    void sendNow(QTcpSocket *socket, const QByteArray &bytes);
    void showRoadUp(bool up);
    // Stop frees the closed accepted connections, so they do not pile up.
    void releaseEarlierConnections();
    void releaseClosedConnection(QTcpSocket *socket);
    void freeConnection(QTcpSocket *socket);

    // The CR and LF boxes of Send 1 to Send 4, for sending and for the stored settings.
    struct LineEndBoxes
    {
        QCheckBox *Ui::MainWindow::*cr;
        QCheckBox *Ui::MainWindow::*lf;
    };
    static constexpr LineEndBoxes lineEndBoxes[] = {
        {&Ui::MainWindow::checkBox_3, &Ui::MainWindow::checkBox_4},
        {&Ui::MainWindow::checkBox_6, &Ui::MainWindow::checkBox_5},
        {&Ui::MainWindow::checkBox_8, &Ui::MainWindow::checkBox_7},
        {&Ui::MainWindow::checkBox_10, &Ui::MainWindow::checkBox_9},
    };

    // Only a row this run has read may be written back at close.
    bool settingsRead = false;
    // Why the row was not read, for the box of a close that saves nothing.
    QString settingsReadError;
    // The file the connection opened (device and inode): one removed or
    // replaced since is no longer at the path, and the close opens the path anew.
    QByteArray settingsFileId;
    // One connection error box at a time: errors while it is open show none.
    bool errorBoxOpen = false;
    QTcpSocket *errorBoxSocket = nullptr; // the socket whose error that box shows, if any
    // A remote close came while that box was open; the Stop follows the box.
    bool stopPending = false;

    // The note of the panes' drops follows each pane's signals.
    void setUpPane(Pane *pane);
    void showTrimmedPanes();
    // The panes that have dropped older text since their last Clear, in the order they did.
    QList<QPlainTextEdit *> trimmedPanes;
    QLabel *trimNote = nullptr; // in the status bar, made when first needed
    // One bounded call of readSocket on a given device; the continuation has no sender.
    void readBlock(QIODevice *device);
    // What readSocket does for the socket that signalled; accepted connections
    // call it directly, since finding a signal's sender walks every route to
    // the window, and a burst of peers makes thousands of them.
    void readFrom(QTcpSocket *socket);
    // Buffered bytes raise no new readyRead, so what a call leaves is read by a queued call.
    void readLater(QIODevice *device);
    void readBacklogNext();
    // The close that a peer's own close brings would drop its last bytes unshown.
    void keepRestAfterRemoteClose(QTcpSocket *socket);
    // Devices with bytes still to show, in turn; a QPointer, as a socket may go before its turn.
    QList<QPointer<QIODevice>> readBacklog;
    // One queued continuation at a time, however many sockets wait.
    bool readContinuationQueued = false;
    // Context of the sockets' close watch: it goes before the sockets do, as
    // the window's children close them only after its members are gone.
    QObject closeWatch;
};

#endif // MAINWINDOW_H
