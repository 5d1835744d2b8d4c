#include "mainwindow.h"

#include "form.h"
#include "qled.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QIcon>
#include <QPlainTextEdit>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextCursor>
#include <QTextOption>
#include <QTimer>

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
{
    qRegisterMetaType<QAbstractSocket::SocketError>("QAbstractSocket::SocketError");

    setupUi(this);
    setIcons();
    createLamps();
    createSocketsAndServer();
    initActionsConnections();

    setUpPane(textBrowser);
    setUpPane(textBrowser_2);

    setStartValues();
    // toggled() comes only with a change, so the flag is taken from the box once more.
    if (openDatabase()) {
        readSettings();
        autoRespond = checkBox->isChecked();
    }
}

void MainWindow::setIcons()
{
    actionExit->setIcon(QIcon(QStringLiteral(":exit.png")));
    actionAbout->setIcon(QIcon(QStringLiteral(":general.png")));
    actionASCII_Table->setIcon(QIcon(QStringLiteral(":text.png")));
    actionTX_Help->setIcon(QIcon(QStringLiteral(":send.png")));
    const QIcon sendIcon(QStringLiteral(":send.png"));
    for (QPushButton *button : {pushButton_3, pushButton_4, pushButton_5, pushButton_6, pushButton_8, pushButton_9})
        button->setIcon(sendIcon);
}

// Both lamps sit in the frame beside its layout, each level with its status
// text: the client's with label_5, the server's with label_9.
void MainWindow::createLamps()
{
    serverLed = new QLed(frame);
    serverLed->setObjectName(QStringLiteral("qLed"));
    serverLed->setGeometry(5, 37, 20, 20);
    serverLed->setValue(true);
    clientLed = new QLed(frame);
    clientLed->setObjectName(QStringLiteral("qLed_2"));
    clientLed->setGeometry(5, 10, 20, 20);
    clientLed->setValue(true);
}

// Never null from here on, so every slot may ask them isOpen() or state().
void MainWindow::createSocketsAndServer()
{
    tcpServer = new QTcpServer(this);
    serverConnection = new QTcpSocket(this);
    clientSocket = new QTcpSocket(this);
    lastReadSocket = new QTcpSocket(this);

    clearLabelTimer = new QTimer(this);
    clearLabelTimer->setSingleShot(true);
    clearLabelTimer->setInterval(2000);
    connect(clearLabelTimer, SIGNAL(timeout()), this, SLOT(clearLabel5()));
}

// The menu actions, the buttons and the Auto Respond box. The routes of the
// sockets and the server are made and removed by the roads themselves.
void MainWindow::initActionsConnections()
{
    connect(actionAbout, SIGNAL(triggered()), this, SLOT(about()));
    connect(actionExit, SIGNAL(triggered()), this, SLOT(close()));
    connect(actionASCII_Table, SIGNAL(triggered()), this, SLOT(asciiTable()));
    connect(actionTX_Help, SIGNAL(triggered()), this, SLOT(txHelp()));
    connect(pushButton, SIGNAL(clicked()), this, SLOT(createSocket()));
    connect(pushButton_2, SIGNAL(clicked()), this, SLOT(serverSocket()));
    connect(pushButton_7, SIGNAL(clicked()), this, SLOT(killSocket()));
    connect(pushButton_3, SIGNAL(clicked()), this, SLOT(send1()));
    connect(pushButton_4, SIGNAL(clicked()), this, SLOT(send2()));
    connect(pushButton_5, SIGNAL(clicked()), this, SLOT(send3()));
    connect(pushButton_6, SIGNAL(clicked()), this, SLOT(send4()));
    connect(pushButton_8, SIGNAL(clicked()), this, SLOT(sendUser()));
    connect(pushButton_9, SIGNAL(clicked()), this, SLOT(sendPass()));
    connect(pushButton_10, SIGNAL(clicked()), textBrowser_2, SLOT(clear()));
    connect(pushButton_11, SIGNAL(clicked()), textBrowser, SLOT(clear()));
    connect(checkBox, SIGNAL(toggled(bool)), this, SLOT(autoSend()));
}

// What the window keeps when the settings cannot be read.
void MainWindow::setStartValues()
{
    lineEdit->setText(QStringLiteral("127.0.0.1"));
    spinBox->setValue(9401);
    pushButton_7->setEnabled(false);
    appDirPath = QCoreApplication::applicationDirPath();
}

MainWindow::~MainWindow() = default;

void MainWindow::closeEvent(QCloseEvent *event)
{
    saveSettings();
    if (asciiOpen)
        asciiWindow->close();
    event->accept();
}

void MainWindow::asciiTable()
{
    asciiOpen = true;
    // Top-level and never deleted: a table window closed by hand is only hidden.
    asciiWindow = new Form(nullptr);
    asciiWindow->show();
}

void MainWindow::setUpPane(QPlainTextEdit *pane)
{
    // Word-boundary wrapping lays out a long unbroken run in time that grows
    // with the square of its length; breaking anywhere keeps it linear.
    pane->setWordWrapMode(QTextOption::WrapAnywhere);
    // The panes only grow: an undo history would keep a second record of all of it.
    pane->setUndoRedoEnabled(false);
}

void MainWindow::showInPane(QPlainTextEdit *pane, const QString &text)
{
    // One edit, so the pane lays out the text's last paragraph once, not
    // again for its line break.
    QTextCursor edit(pane->document());
    edit.beginEditBlock();
    pane->insertPlainText(text);
    pane->insertPlainText(QStringLiteral("\n"));
    edit.endEditBlock();
    pane->ensureCursorVisible();
}
