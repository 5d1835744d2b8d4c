/*
 * Checks the main window as it is built: the start state of its controls, the window and widget
 * geometry, captions, length limits, fonts, tab order, menus, colours, icons, embedded images, the
 * two clear buttons and both ways to close. Each test gets a new window while the settings path is
 * a directory, so stored settings cannot load. A ModalCatcher outlives the window to record any
 * message box it opens. Table-driven tests pair a _data method, which adds rows, with a method
 * that fetches one row per run. Cleanup destroys the window before the catcher and removes the
 * settings directory last.
 */
#include "mainwindowprobe.h"
#include "modalcatcher.h"
#include "qled.h"
#include "testsupport.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStyleFactory>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <memory>

namespace {

// A directory where the settings file should be: the database cannot open,
// so the window keeps its own start values.
void blockDatabase()
{
    TestSupport::removeSettings();
    // Removing first matters: mkpath cannot turn a file already at that path into a directory.
    QDir().mkpath(TestSupport::settingsPath());
}

// Counts the close events a widget receives.
class CloseCounter : public QObject
{
public:
    int count = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Close)
            ++count;
        // Returns false so the close event still reaches the window and is handled as usual; the
        // filter only counts.
        return false;
    }
};

// Where a widget's children show: a group box's border and title are no part of it.
QRect childArea(const QWidget *widget)
{
    if (auto *box = qobject_cast<const QGroupBox *>(widget))
        return box->contentsRect();
    return widget->rect();
}

// Describes a widget for failure messages: its object name, or its class name when it is unnamed,
// then x, y, width and height, for example "frame (5, 10, 20 x 20)".
QString placeText(const QWidget *widget, const QRect &rect)
{
    return QStringLiteral("%1 (%2, %3, %4 x %5)")
        .arg(widget->objectName().isEmpty() ? QLatin1String(widget->metaObject()->className()) : widget->objectName())
        .arg(rect.x())
        .arg(rect.y())
        .arg(rect.width())
        .arg(rect.height());
}

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startState();
    void windowGeometry();
    void widgetsShowWhole();
    void widgets_data();
    void widgets();
    void fonts_data();
    void fonts();
    void tabOrder();
    void menus();
    void clientStatusPalette();
    void icons();
    void resourceImages_data();
    void resourceImages();
    void clearButtonsEmptyOnlyTheirPane();
    void closeRequests_data();
    void closeRequests();

private:
    std::unique_ptr<ModalCatcher> boxes;
    std::unique_ptr<MainWindow> window;
};

// The window as the program shows it: in the style main() asks for.
void TestMainWindow::initTestCase()
{
    // QStyleFactory::create returns null when no plugin provides the style; the test stops there
    // rather than measuring geometry under a different style.
    QStyle *style = QStyleFactory::create(QStringLiteral("Plastique"));
    QVERIFY2(style, "the Plastique style is missing: install qt5-style-plugins");
    QApplication::setStyle(style);
}

void TestMainWindow::init()
{
    // Order matters: the database is blocked and the catcher exists before the window is
    // constructed, so neither stored settings nor an early box escape the test.
    blockDatabase();
    boxes.reset(new ModalCatcher);
    window.reset(new MainWindow);
}

void TestMainWindow::cleanup()
{
    // Reverse of init: the window goes first, so it is gone before its connection is dropped and
    // before the catcher stops recording.
    window.reset();
    TestSupport::dropWindowConnection();
    boxes.reset();
    TestSupport::removeSettings();
}

void TestMainWindow::startState()
{
    MainWindowProbe probe(*window);
    // At start Stop is disabled while Socket and Server are enabled.
    QVERIFY(!window->pushButton_7->isEnabled());
    QVERIFY(window->pushButton->isEnabled());
    QVERIFY(window->pushButton_2->isEnabled());
    QCOMPARE(window->lineEdit->text(), QStringLiteral("127.0.0.1"));
    QCOMPARE(window->spinBox->value(), 9401);
    QVERIFY(!probe.autoRespond());
    // The default line break byte is a line feed.
    QCOMPARE(probe.lineBreakByte(), char(10));
    QCOMPARE(probe.versionText(), QStringLiteral("1.4.10"));
    QVERIFY(window->label_5->text().isEmpty());
    QVERIFY(window->label_9->text().isEmpty());

    // Both LEDs sit in frame at fixed positions, start with their value set and are coloured red.
    struct Lamp
    {
        QLed *led;
        const char *name;
        QRect geometry;
    };
    for (const Lamp &lamp : {Lamp{probe.serverLed(), "qLed", QRect(5, 37, 20, 20)},
                             Lamp{probe.clientLed(), "qLed_2", QRect(5, 10, 20, 20)}}) {
        QCOMPARE(lamp.led->objectName(), QString::fromLatin1(lamp.name));
        QCOMPARE(lamp.led->parentWidget(), window->frame);
        QCOMPARE(lamp.led->geometry(), lamp.geometry);
        QVERIFY(lamp.led->value());
        QCOMPARE(lamp.led->color(), QColor(255, 0, 0));
    }
    // Every network object is parented to the window, so it is deleted with it; static_cast gives
    // the initializer list a single element type.
    for (QObject *object :
         {static_cast<QObject *>(probe.tcpServer()), static_cast<QObject *>(probe.serverConnection()),
          static_cast<QObject *>(probe.clientSocket()), static_cast<QObject *>(probe.lastReadSocket())})
        QCOMPARE(object->parent(), window.get());
}

void TestMainWindow::windowGeometry()
{
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QCOMPARE(window->windowTitle(), QStringLiteral("Halvecroft"));
    QCOMPARE(window->objectName(), QStringLiteral("MainWindow"));
    // Minimum and maximum leave one pixel of width play and none of height.
    QCOMPARE(window->size(), QSize(840, 600));
    QCOMPARE(window->minimumSize(), QSize(840, 600));
    QCOMPARE(window->maximumSize(), QSize(841, 600));
    QCOMPARE(window->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    // layoutWidget lies inside groupBox_2, so this geometry is relative to that box, not to the
    // window.
    QCOMPARE(window->layoutWidget->geometry(), QRect(2, 23, 811, 214));
    QCOMPARE(window->layoutWidget->parentWidget(), window->groupBox_2);
    QCOMPARE(window->menubar->geometry().width(), 840);
}

// No widget is cut by one it lies in: each shows whole inside every ancestor's
// area, and a group box's child clear of its border.
void TestMainWindow::widgetsShowWhole()
{
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QCOMPARE(window->size(), QSize(840, 600));
    QStringList cut;
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        // Top-level and hidden widgets are skipped: hidden ones take no place on screen, and a
        // window child has its own coordinates.
        if (widget->isWindow() || !widget->isVisible())
            continue;
        // Places are mapped into window coordinates, so the rectangles of a widget and of each
        // ancestor compare in one frame.
        const QRect place(widget->mapTo(window.get(), QPoint(0, 0)), widget->size());
        for (QWidget *ancestor = widget->parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
            const QRect area = childArea(ancestor);
            const QRect shown(ancestor->mapTo(window.get(), area.topLeft()), area.size());
            // QRect::contains with a rectangle holds only when the whole rectangle lies inside, so
            // even one pixel over the edge is reported.
            if (!shown.contains(place))
                cut << placeText(widget, place) + QStringLiteral(" outside ") + placeText(ancestor, shown);
            // The walk stops at the window itself; nothing above it is checked.
            if (ancestor == window.get())
                break;
        }
    }
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1Char('\n'))));
}

void TestMainWindow::widgets_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("limit"); // maximum length of a line edit, maximum of a spin box

    struct Row
    {
        const char *name, *cls, *caption;
        int limit;
    };
    // Lists every named widget the form should hold. A limit of -1 marks rows where no length or
    // maximum applies, and it is never read for them. "Pane" is the class name that both text
    // panes report.
    const Row rows[] = {
        {"groupBox", "QGroupBox", "Network", -1},
        {"groupBox_3", "QGroupBox", "Test Data", -1},
        {"groupBox_2", "QGroupBox", "Raw Data", -1},
        {"label_10", "QLabel", "Send 1:", -1},
        {"label_11", "QLabel", "Send 2:", -1},
        {"label_12", "QLabel", "Send 3:", -1},
        {"label_13", "QLabel", "Send 4:", -1},
        {"label_14", "QLabel", "Auto Respond Delay (ms)", -1},
        {"checkBox_3", "QCheckBox", "CR", -1},
        {"checkBox_4", "QCheckBox", "LF", -1},
        {"checkBox_6", "QCheckBox", "CR", -1},
        {"checkBox_5", "QCheckBox", "LF", -1},
        {"checkBox_8", "QCheckBox", "CR", -1},
        {"checkBox_7", "QCheckBox", "LF", -1},
        {"checkBox_10", "QCheckBox", "CR", -1},
        {"checkBox_9", "QCheckBox", "LF", -1},
        {"checkBox", "QCheckBox", "Auto Respond from Send 4", -1},
        {"pushButton_3", "QPushButton", "Send 1", -1},
        {"pushButton_4", "QPushButton", "Send 2", -1},
        {"pushButton_5", "QPushButton", "Send 3", -1},
        {"pushButton_6", "QPushButton", "Send 4", -1},
        {"lineEdit_2", "QLineEdit", "", 200},
        {"lineEdit_5", "QLineEdit", "", 200},
        {"lineEdit_6", "QLineEdit", "", 200},
        {"lineEdit_7", "QLineEdit", "", 200},
        {"spinBox_2", "QSpinBox", "", 999999},
        {"label", "QLabel", "IP Address:", -1},
        {"lineEdit", "QLineEdit", "127.0.0.1", 20},
        {"label_2", "QLabel", "Port:", -1},
        {"spinBox", "QSpinBox", "", 65535},
        {"label_3", "QLabel", "User Name:", -1},
        {"lineEdit_3", "QLineEdit", "", 100},
        {"pushButton_8", "QPushButton", "Send", -1},
        {"label_4", "QLabel", "Password:", -1},
        {"lineEdit_4", "QLineEdit", "", 100},
        {"pushButton_9", "QPushButton", "Send", -1},
        {"pushButton", "QPushButton", "Socket", -1},
        {"pushButton_2", "QPushButton", "Server", -1},
        {"pushButton_7", "QPushButton", "Stop", -1},
        {"label_8", "QLabel", "Connected", -1},
        {"frame", "QFrame", "", -1},
        {"label_5", "QLabel", "", -1},
        {"label_9", "QLabel", "", -1},
        {"label_6", "QLabel", "Sent:", -1},
        {"checkBox_11", "QCheckBox", "Display in Hex", -1},
        {"pushButton_11", "QPushButton", "Clear", -1},
        {"textBrowser", "Pane", "", -1},
        {"label_7", "QLabel", "Received:", -1},
        {"checkBox_2", "QCheckBox", "Display in Hex", -1},
        {"pushButton_10", "QPushButton", "Clear", -1},
        {"textBrowser_2", "Pane", "", -1},
    };
    for (const Row &row : rows)
        QTest::newRow(row.name) << row.name << row.cls << row.caption << row.limit;
}

void TestMainWindow::widgets()
{
    QFETCH(QString, name);
    QFETCH(QString, className);
    QFETCH(QString, caption);
    QFETCH(int, limit);

    auto *widget = window->findChild<QWidget *>(name);
    QVERIFY2(widget, qPrintable(name));
    // Compares exact class names, so a subclass does not pass for its base class.
    QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), className);

    // Only the first matching caption source is read. Widgets of none of these kinds, such as spin
    // boxes, frames and panes, keep an empty caption, which their rows expect.
    QString shown;
    if (auto *box = qobject_cast<QGroupBox *>(widget))
        shown = box->title();
    else if (auto *label = qobject_cast<QLabel *>(widget))
        shown = label->text();
    else if (auto *button = qobject_cast<QAbstractButton *>(widget))
        shown = button->text();
    else if (auto *edit = qobject_cast<QLineEdit *>(widget))
        shown = edit->text();
    QCOMPARE(shown, caption);

    // Only line edits and spin boxes are checked against limit; every spin box must also start at
    // zero.
    if (auto *edit = qobject_cast<QLineEdit *>(widget))
        QCOMPARE(edit->maxLength(), limit);
    if (auto *spin = qobject_cast<QSpinBox *>(widget)) {
        QCOMPARE(spin->minimum(), 0);
        QCOMPARE(spin->maximum(), limit);
    }
}

void TestMainWindow::fonts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("pointSize");
    QTest::addColumn<bool>("bold");

    struct Row
    {
        const char *name;
        int size;
        bool bold;
    };
    const Row rows[] = {
        {"MainWindow", 9, false},     {"groupBox", 11, false},    {"groupBox_3", 11, false},
        {"groupBox_2", 10, false},    {"lineEdit_2", 11, false},  {"checkBox", 11, false},
        {"spinBox_2", 11, false},     {"lineEdit", 10, false},    {"pushButton_7", 10, false},
        {"frame", 10, false},         {"label_5", 10, true},      {"label_9", 10, false},
        {"layoutWidget", 11, false},  {"label_6", 10, false},     {"checkBox_11", 10, false},
        {"pushButton_11", 11, false}, {"textBrowser", 11, false}, {"textBrowser_2", 11, false},
    };
    for (const Row &row : rows)
        QTest::newRow(row.name) << row.name << row.size << row.bold;
}

void TestMainWindow::fonts()
{
    QFETCH(QString, name);
    QFETCH(int, pointSize);
    QFETCH(bool, bold);
    // The window is not among its own children, so findChild cannot find it and it is taken
    // directly.
    QWidget *widget = name == QLatin1String("MainWindow") ? window.get() : window->findChild<QWidget *>(name);
    QVERIFY(widget);
    QCOMPARE(widget->font().pointSize(), pointSize);
    QCOMPARE(widget->font().bold(), bold);
    // Runs on every row, so each row also asserts that the four menu actions use 12 point.
    for (QAction *action : {window->actionExit, window->actionAbout, window->actionASCII_Table, window->actionTX_Help})
        QCOMPARE(action->font().pointSize(), 12);
}

void TestMainWindow::tabOrder()
{
    const QList<QWidget *> chain = {
        window->lineEdit,     window->spinBox,      window->lineEdit_3,   window->lineEdit_4,    window->pushButton,
        window->pushButton_2, window->pushButton_7, window->textBrowser,  window->textBrowser_2, window->pushButton_3,
        window->pushButton_4, window->pushButton_5, window->pushButton_6,
    };
    window->pushButton_7->setEnabled(true); // a disabled button takes no focus
    window->show();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    // The walk starts at the first widget; each Tab must land on the next entry, for example from
    // lineEdit to spinBox.
    chain.first()->setFocus(Qt::TabFocusReason);
    for (int i = 1; i < chain.size(); ++i) {
        // Tab goes to whatever holds focus now, so a wrong step fails at that step and the message
        // names the pair.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget *focused = QApplication::focusWidget();
        // A spin box hands its focus to its own line edit.
        if (focused && focused->parentWidget() == chain[i] && chain[i]->focusProxy() == focused)
            focused = chain[i];
        QVERIFY2(focused == chain[i],
                 qPrintable(chain[i - 1]->objectName() + " -> " + (focused ? focused->objectName() : QString())));
    }
}

void TestMainWindow::menus()
{
    // Collects action texts in menu order, so the comparisons check the order as well as the
    // captions.
    auto captions = [](const QList<QAction *> &actions) {
        QStringList result;
        for (QAction *action : actions)
            result << action->text();
        return result;
    };
    QCOMPARE(captions(window->menubar->actions()), QStringList({"File", "Help"}));
    QCOMPARE(captions(window->menuFile->actions()), QStringList({"Exit"}));
    QCOMPARE(captions(window->menuHelp->actions()), QStringList({"ASCII Table", "TX Help", "About"}));
    QCOMPARE(window->menuBar(), window->menubar);
    QCOMPARE(window->statusBar(), window->statusbar);
}

void TestMainWindow::clientStatusPalette()
{
    // The client status label shows red text in the active and inactive groups and grey text when
    // disabled.
    const QPalette palette = window->label_5->palette();
    QCOMPARE(palette.color(QPalette::Active, QPalette::WindowText), QColor(255, 0, 0));
    QCOMPARE(palette.color(QPalette::Inactive, QPalette::WindowText), QColor(255, 0, 0));
    QCOMPARE(palette.color(QPalette::Disabled, QPalette::WindowText), QColor(106, 104, 100));
    QCOMPARE(palette.brush(QPalette::Active, QPalette::WindowText).style(), Qt::SolidPattern);
    // Only the window text differs from the default palette.
    QCOMPARE(palette.color(QPalette::Active, QPalette::Window),
             window->label_9->palette().color(QPalette::Active, QPalette::Window));
}

// Each icon holds a picture: a path that names no file still gives an icon
// that is not null.
void TestMainWindow::icons()
{
    for (QAction *action : {window->actionExit, window->actionAbout, window->actionASCII_Table, window->actionTX_Help})
        QVERIFY2(!action->icon().availableSizes().isEmpty(), qPrintable(action->text()));
    for (QPushButton *button : {window->pushButton_3, window->pushButton_4, window->pushButton_5, window->pushButton_6,
                                window->pushButton_8, window->pushButton_9})
        QVERIFY2(!button->icon().availableSizes().isEmpty(), qPrintable(button->objectName()));
    // Socket, Server and Stop carry no icon at all.
    for (QPushButton *button : {window->pushButton, window->pushButton_2, window->pushButton_7})
        QVERIFY2(button->icon().isNull(), qPrintable(button->objectName()));
}

// The pictures the windows use decode at their sizes, with transparency.
void TestMainWindow::resourceImages_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("size");

    // The five 22 by 22 pictures share one row pattern; the logo has its own size.
    for (const char *name : {"exit", "general", "text", "send", "stop"})
        QTest::newRow(name) << QStringLiteral(":/%1.png").arg(QLatin1String(name)) << QSize(22, 22);
    QTest::newRow("logo") << QStringLiteral(":/logo.png") << QSize(512, 557);
}

void TestMainWindow::resourceImages()
{
    QFETCH(QString, path);
    QFETCH(QSize, size);
    const QImage image(path);
    QVERIFY2(!image.isNull(), qPrintable(path));
    QCOMPARE(image.size(), size);
    QVERIFY(image.hasAlphaChannel());
    // Drawn, not blank: some pixels opaque, the corners clear.
    QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
    // The centre pixel, for example (11, 11) in a 22 by 22 picture, must be fully opaque.
    QCOMPARE(qAlpha(image.pixel(size.width() / 2, size.height() / 2)), 255);
}

void TestMainWindow::clearButtonsEmptyOnlyTheirPane()
{
    // Both panes are filled first, so the click shows which pane it empties and that the other one
    // keeps its text.
    window->textBrowser->setPlainText(QStringLiteral("sent"));
    window->textBrowser_2->setPlainText(QStringLiteral("received"));
    window->pushButton_11->click();
    QVERIFY(window->textBrowser->toPlainText().isEmpty());
    QCOMPARE(window->textBrowser_2->toPlainText(), QStringLiteral("received"));

    // Refilled because the first click emptied it; now the received pane's Clear must leave it
    // untouched.
    window->textBrowser->setPlainText(QStringLiteral("sent"));
    window->pushButton_10->click();
    QVERIFY(window->textBrowser_2->toPlainText().isEmpty());
    QCOMPARE(window->textBrowser->toPlainText(), QStringLiteral("sent"));
}

void TestMainWindow::closeRequests_data()
{
    QTest::addColumn<bool>("viaMenu");
    // One row closes through the File menu action and the other through close(); both must give
    // the same result.
    QTest::newRow("File > Exit") << true;
    QTest::newRow("close button") << false;
}

void TestMainWindow::closeRequests()
{
    QFETCH(bool, viaMenu);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    CloseCounter counter;
    // The filter is installed after showing, so only the close request is counted.
    window->installEventFilter(&counter);
    if (viaMenu)
        window->actionExit->trigger();
    else
        window->close();
    // Exactly one close event, so Exit must not close the window twice.
    QCOMPARE(counter.count, 1);
    // The window is hidden after closing; it is not destroyed, since cleanup still resets it.
    QVERIFY(!window->isVisible());
}

HALVECROFT_TEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
