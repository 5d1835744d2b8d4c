#include "mainwindow.h"

#include "form.h"
#include "pane.h"
#include "qled.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QIcon>
#include <QLabel>
#include <QSizePolicy>
#include <QStatusBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace {
// Shows its label's tool tip, the whole note, in as much as its width holds.
class ElideToWidth : public QObject
{
public:
    using QObject::QObject;

    static void fit(QLabel *label)
    {
        label->setText(label->fontMetrics().elidedText(label->toolTip(), Qt::ElideRight, label->width()));
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize || event->type() == QEvent::FontChange)
            fit(static_cast<QLabel *>(watched));
        return false;
    }
};
} // namespace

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

// The status bar's note follows what each pane tells: a drop brings the
// pane's name, its Clear takes it away.
void MainWindow::setUpPane(Pane *pane)
{
    connect(pane, &Pane::droppedOlderText, this, [this, pane] {
        if (trimmedPanes.contains(pane))
            return;
        trimmedPanes.append(pane);
        showTrimmedPanes();
    });
    connect(pane, &Pane::cleared, this, [this, pane] {
        if (trimmedPanes.removeAll(pane) > 0)
            showTrimmedPanes();
    });
}

// One note in the status bar for the panes that have lost older text since
// their last Clear.
void MainWindow::showTrimmedPanes()
{
    QStringList names;
    for (QPlainTextEdit *pane : qAsConst(trimmedPanes))
        names << (pane == textBrowser_2 ? tr("Received") : tr("Sent"));
    // A label of its own: a menu's status tip clears the bar's message, not its widgets.
    if (!trimNote) {
        trimNote = new QLabel(statusbar);
        trimNote->setObjectName(QStringLiteral("trimNote"));
        // It takes the room the bar has, not the room its text would want, and is cut to fit.
        trimNote->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        trimNote->installEventFilter(new ElideToWidth(trimNote));
        statusbar->addWidget(trimNote, 1);
    }
    if (names.isEmpty()) {
        trimNote->setToolTip(QString());
        trimNote->clear();
        return;
    }
    const QString note = names.size() == 1 ? tr("Older text of the %1 pane was dropped: a pane keeps at most its "
                                                "newest %2 Mi characters and %3 Ki lines.")
                                           : tr("Older text of the %1 panes was dropped: a pane keeps at most its "
                                                "newest %2 Mi characters and %3 Ki lines.");
    trimNote->setToolTip(
        note.arg(names.join(tr(" and "))).arg(Pane::characterBound / (1024 * 1024)).arg(Pane::lineBound / 1024));
    ElideToWidth::fit(trimNote);
}
