#include "mainwindow.h"

#include "form.h"
#include "qled.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QIcon>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSizePolicy>
#include <QStatusBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextOption>
#include <QTimer>

namespace {
// A pane's text is one string inside its document, and each line costs about
// 130 bytes of its own besides its characters: bounding both keeps a full
// pane under half a gigabyte, far inside what the string can hold.
const int paneCharacterBound = 64 * 1024 * 1024;
const int paneLineBound = 512 * 1024;

// The lines a text adds to a document: it breaks a line where insertText
// does, at LF, CR, CR LF and three characters a peer's UTF-8 can bring.
int lineBreaksIn(const QString &text)
{
    int breaks = 0;
    const int size = text.size();
    for (int i = 0; i < size; ++i) {
        switch (text.at(i).unicode()) {
        case '\r':
            if (i + 1 < size && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            ++breaks;
            break;
        case '\n':
        case QChar::ParagraphSeparator:
        case 0xfdd0: // the document's start and end of a frame
        case 0xfdd1:
            ++breaks;
            break;
        default:
            break;
        }
    }
    return breaks;
}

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

// Lines laid out for the view before those out of view are put back in one
// piece, and lines at the end left as they are, beyond what the view shows.
const int layoutsBeforeRewrite = 1024;
const int linesLeftAtTheEnd = 256;
// Longer lines have layouts small beside their text; each put-back stays short.
const int rewriteCharacterLimit = 1024 * 1024;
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

    setUpPane(textBrowser, pushButton_11);
    setUpPane(textBrowser_2, pushButton_10);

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

void MainWindow::setUpPane(QPlainTextEdit *pane, QPushButton *clearButton)
{
    // Word-boundary wrapping lays out a long unbroken run in time that grows
    // with the square of its length; breaking anywhere keeps it linear.
    pane->setWordWrapMode(QTextOption::WrapAnywhere);
    // The panes only grow: an undo history would keep a second record of all of it.
    pane->setUndoRedoEnabled(false);
    // Clear empties the pane, so nothing dropped from it is left to tell of.
    connect(clearButton, &QPushButton::clicked, this, [this, pane] {
        trimmedPanes.removeAll(pane);
        showTrimmedPanes();
    });
}

void MainWindow::showInPane(QPlainTextEdit *pane, const QString &text)
{
    QTextDocument *document = pane->document();
    const int linesAdded = lineBreaksIn(text) + 1;
    // The view follows the end only while it is there: a user reading further up keeps the place.
    QScrollBar *scroll = pane->verticalScrollBar();
    const bool viewAtEnd = scroll->value() == scroll->maximum();
    if (document->characterCount() + text.size() + 1 > paneCharacterBound
        || document->blockCount() + linesAdded > paneLineBound)
        dropOlderHalf(pane);
    forgetShownLayouts(pane, linesAdded);

    // At the end, whatever the user has clicked or selected: the pane is a
    // record in order, and a selection stays for copying. One edit, so the
    // pane lays out the text's last paragraph once, not again for its line break.
    QTextCursor end(document);
    // Moved inside the edit, or the cursor lays out the last line to find its place on it.
    end.beginEditBlock();
    end.movePosition(QTextCursor::End);
    // A selection that reaches the end would grow with the text; it stays as the user made it.
    QTextCursor selection = pane->textCursor();
    const bool selectionToEnd = selection.hasSelection() && selection.selectionEnd() == end.position();
    const int anchor = selection.anchor();
    const int position = selection.position();
    end.insertText(text);
    end.insertText(QStringLiteral("\n"));
    end.endEditBlock();
    if (selectionToEnd) {
        selection.setPosition(anchor);
        selection.setPosition(position, QTextCursor::KeepAnchor);
        pane->setTextCursor(selection);
    }
    if (viewAtEnd)
        scroll->setValue(scroll->maximum());
}

// Removes the older half of the pane, in whole lines. Half at a time, as the
// document re-packs everything it keeps after each removal.
void MainWindow::dropOlderHalf(QPlainTextEdit *pane)
{
    QTextDocument *document = pane->document();
    QTextBlock byCharacters = document->findBlock(document->characterCount() / 2);
    if (byCharacters.next().isValid())
        byCharacters = byCharacters.next();
    const QTextBlock byLines = document->findBlockByNumber(document->blockCount() / 2);
    const int keepFrom = qMax(byCharacters.position(), byLines.position());
    if (keepFrom <= 0)
        return;

    // The first line in view stays in view if it is kept; else the view goes to the top.
    QScrollBar *scroll = pane->verticalScrollBar();
    const int linesDropped = document->findBlock(keepFrom).firstLineNumber();
    const int viewLine = scroll->value() - linesDropped;
    QTextCursor older(document);
    older.setPosition(keepFrom, QTextCursor::KeepAnchor);
    older.removeSelectedText();
    scroll->setValue(qMax(0, viewLine));

    if (!trimmedPanes.contains(pane)) {
        trimmedPanes.append(pane);
        showTrimmedPanes();
    }
}

// The view lays out each line it shows, and the document keeps that layout
// for as long as the line: lines that come a few at a time would cost four
// times their share. Put back in one piece once out of view, they lose it.
void MainWindow::forgetShownLayouts(QPlainTextEdit *pane, int linesAdded)
{
    if (!pane->isVisible())
        return;
    ShownLayouts &shown = pane == textBrowser_2 ? receivedLayouts : sentLayouts;
    const int visibleLines = pane->viewport()->height() / qMax(1, pane->fontMetrics().lineSpacing()) + 1;
    shown.count += qMin(linesAdded, visibleLines);
    // Not while the user reads older lines: the view stays as it is.
    const QScrollBar *scroll = pane->verticalScrollBar();
    if (shown.count < layoutsBeforeRewrite || scroll->value() != scroll->maximum())
        return;
    const int laidOut = shown.count;
    shown.count = 0;

    QTextDocument *document = pane->document();
    if (shown.from.isNull() || shown.from.document() != document)
        shown.from = QTextCursor(document);
    const QTextBlock last =
        document->findBlockByNumber(document->blockCount() - qMax(linesLeftAtTheEnd, 2 * visibleLines));
    if (!last.isValid() || last.position() <= shown.from.position())
        return;
    int from = shown.from.block().position();
    const int to = last.position();
    // The user's cursor and selection are left alone: only what follows them goes back.
    const QTextCursor user = pane->textCursor();
    if (user.selectionEnd() >= from && user.selectionStart() < to) {
        const QTextBlock after = document->findBlock(user.selectionEnd()).next();
        from = after.isValid() ? after.position() : to;
    }
    // Lines that came many at a time were mostly never shown, and have no layout to lose.
    if (from < to && to - from <= rewriteCharacterLimit
        && last.blockNumber() - document->findBlock(from).blockNumber() <= 4 * laidOut) {
        QTextCursor older(document);
        older.beginEditBlock();
        older.setPosition(from);
        older.setPosition(to, QTextCursor::KeepAnchor);
        const QString text = older.selectedText();
        older.removeSelectedText();
        older.insertText(text);
        older.endEditBlock();
    }
    shown.from.beginEditBlock(); // no layout for finding its place
    shown.from.setPosition(to);
    shown.from.endEditBlock();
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
        note.arg(names.join(tr(" and "))).arg(paneCharacterBound / (1024 * 1024)).arg(paneLineBound / 1024));
    ElideToWidth::fit(trimNote);
}
