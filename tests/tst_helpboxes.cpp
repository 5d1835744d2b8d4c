/*
 * Checks the two help boxes that the main window opens from its Help menu. Each test builds a
 * fresh window over removed settings. It triggers one action while a ModalCatcher records the
 * boxes the window would show, then compares the recorded title, text, icon and buttons. The
 * transmit help test also runs the help's own worked example through the window's hex parser, so
 * the help text and the parser must agree.
 */
#include "mainwindow.h"
#include "mainwindowprobe.h"
#include "modalcatcher.h"
#include "testsupport.h"

#include <QRegularExpression>
#include <QtTest>

#include <memory>

namespace {

// Expected transmit help text, compared whole against the box; a wording change in the window must
// be made here too, and in the length check in txHelpBox.
const char txHelpText[] = "Enter an ASCII string into the \"transmit data\" field and press \"send\".\n"
                          "To send hex strings use a '%' sign followed by the hex code required..%xx.\n"
                          "Hex and ASCII can be mixed. To send a '%' sign, send '%%'.\n"
                          "\n"
                          "For example:  %02Test%%12%03 will send 02 54 65 73 74 25 31 32 03 \n"
                          "\n"
                          "Select OK to continue.....\n";

} // namespace

class TestHelpBoxes : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void aboutBox();
    void txHelpBox();

private:
    std::unique_ptr<MainWindow> window;
};

void TestHelpBoxes::init()
{
    // Settings are cleared before the window is constructed, so every test starts from the same
    // state.
    TestSupport::removeSettings();
    window = std::make_unique<MainWindow>();
}

void TestHelpBoxes::cleanup()
{
    window.reset();
    TestSupport::dropWindowConnection();
}

void TestHelpBoxes::aboutBox()
{
    ModalCatcher catcher;
    window->actionAbout->trigger();

    QCOMPARE(catcher.count(), 1);
    const BoxRecord &box = catcher.boxes().first();
    QCOMPARE(box.title, QStringLiteral("About Halvecroft"));
    QVERIFY2(box.text.startsWith(QLatin1String("<h2>Halvecroft V1.4.10</h2>")), qPrintable(box.text));
    // Requires more than the heading, so a box holding only the version line fails.
    QVERIFY(box.text.size() > int(qstrlen("<h2>Halvecroft V1.4.10</h2>")));
    QCOMPARE(box.buttons, QStringList{QStringLiteral("OK")});
}

void TestHelpBoxes::txHelpBox()
{
    ModalCatcher catcher;
    window->actionTX_Help->trigger();

    QCOMPARE(catcher.count(), 1);
    const BoxRecord &box = catcher.boxes().first();
    QCOMPARE(box.icon, QMessageBox::Information);
    QCOMPARE(box.title, QStringLiteral("Transmit Data Help"));
    QCOMPARE(box.text, QString::fromLatin1(txHelpText));
    QCOMPARE(box.text.size(), 301);
    QCOMPARE(box.buttons, QStringList{QStringLiteral("OK")});

    // The example must send what the help says it sends.
    const QRegularExpressionMatch example =
        QRegularExpression(QStringLiteral("For example:  (\\S+) will send ((?:[0-9a-f]{2} )+)\n")).match(box.text);
    QVERIFY(example.hasMatch());
    MainWindowProbe probe(*window);
    const retdata sent = probe.checkHex(example.captured(1).toUtf8());
    QVERIFY(sent.valid);
    QCOMPARE(sent.bytes, QByteArray::fromHex(example.captured(2).toLatin1()));
    // Parsing the example must not open a second box.
    QCOMPARE(catcher.count(), 1);
}

HALVECROFT_TEST_MAIN(TestHelpBoxes)
#include "tst_helpboxes.moc"
