/*
 * Tests the window's escape encoder and its two display forms through a probe, with a modal
 * catcher recording any message box instead of letting it block. In the encoder, "%" plus two hex
 * digits of either case makes one byte and "%%" makes a literal percent. Any bad escape makes the
 * whole line invalid: it comes back unchanged with one warning box. The hex form writes each byte
 * as two lower-case digits and a separator. The text form writes each zero byte as the character
 * '0'.
 */
#include "bytecodec.h"
#include "mainwindow.h"
#include "mainwindowprobe.h"
#include "modalcatcher.h"
#include "testsupport.h"

#include <QApplication>
#include <QRandomGenerator>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

// Test bytes are written as hex pairs; blanks between them are ignored.
QByteArray bytes(const char *hexPairs)
{
    return QByteArray::fromHex(hexPairs);
}

// The box title and text must match the window's byte for byte, spelling included.
const char formatErrorTitle[] = "Data Format Error";
const char formatErrorText[] =
    "There are some invaild Hex values in the data to be sent\n\nPlease fix the data and try again\n";

// A box counts only if its icon, title, text and single OK button all match.
bool isFormatErrorBox(const BoxRecord &box)
{
    return box.icon == QMessageBox::Warning && box.title == QLatin1String(formatErrorTitle)
        && box.text == QLatin1String(formatErrorText) && box.buttons == QStringList{QStringLiteral("OK")};
}

} // namespace

class TestCodec : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void encoder_data();
    void encoder();
    void encoderReadsOnlyTheGivenSize_data();
    void encoderReadsOnlyTheGivenSize();
    void nestedEncodeDuringBoxLeavesAnswerAlone();
    void everyByteAsEscapeRoundTrips();

    void displayForms_data();
    void displayForms();
    void displayFormsOfLargeInput();

private:
    std::unique_ptr<MainWindow> window;
};

// Settings are removed before the window is made, so values stored by an earlier test cannot reach
// this one.
void TestCodec::init()
{
    TestSupport::removeSettings();
    window = std::make_unique<MainWindow>();
}

void TestCodec::cleanup()
{
    window.reset();
    TestSupport::dropWindowConnection();
}

void TestCodec::encoder_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QByteArray>("expected");

    // Trace: "%02" gives 02, "Test" passes as 54 65 73 74, "%%" gives 25, "12" stays 31 32, and
    // "%03" gives 03.
    QTest::newRow("help example") << QByteArray("%02Test%%12%03") << true << bytes("02 54 65 73 74 25 31 32 03");
    QTest::newRow("empty") << QByteArray() << true << QByteArray();
    QTest::newRow("plain") << QByteArray("Hello") << true << bytes("48 65 6C 6C 6F");
    QTest::newRow("escapes then text") << QByteArray("%41%42C") << true << bytes("41 42 43");
    QTest::newRow("mixed case digits") << QByteArray("%0d%0A") << true << bytes("0D 0A");
    QTest::newRow("case is equal") << QByteArray("%4a%4A") << true << bytes("4A 4A");
    QTest::newRow("zero escape") << QByteArray("%00") << true << bytes("00");
    QTest::newRow("top byte") << QByteArray("%ff%FF") << true << bytes("FF FF");
    QTest::newRow("percent inside") << QByteArray("a%%b") << true << bytes("61 25 62");
    QTest::newRow("percent at end") << QByteArray("A%%") << true << bytes("41 25");
    // Pairs are read left to right, so "%%" is taken first and the "41" after it is plain text,
    // not an escape.
    QTest::newRow("percent before digits") << QByteArray("%%41") << true << bytes("25 34 31");
    QTest::newRow("utf-8 text") << QByteArray("\xc3\xa9%41") << true << bytes("C3 A9 41");
    // Zero bytes pass through as data, so the encoder works from the array's size rather than
    // stopping at a terminator.
    QTest::newRow("zero bytes around escape") << bytes("00 25 34 31 00") << true << bytes("00 41 00");

    // Each invalid row expects the input back unchanged, with its length equal to the input's.
    QTest::newRow("trailing sign") << QByteArray("100%") << false << bytes("31 30 30 25");
    QTest::newRow("one digit") << QByteArray("%4") << false << bytes("25 34");
    QTest::newRow("not a digit") << QByteArray("%G1") << false << bytes("25 47 31");
    // "%%" takes the first two signs, which leaves a lone sign at the end with no digits after it.
    QTest::newRow("three signs") << QByteArray("%%%") << false << bytes("25 25 25");
    QTest::newRow("short escape before good one") << QByteArray("%4%41") << false << bytes("25 34 25 34 31");
    QTest::newRow("good escape before bad one") << QByteArray("%41%4") << false << bytes("25 34 31 25 34");
    // However many escapes are bad, the test expects exactly one box per call.
    QTest::newRow("two bad escapes, one box") << QByteArray("%G%Z") << false << bytes("25 47 25 5A");
    QTest::newRow("zero is no digit") << bytes("25 34 00") << false << bytes("25 34 00");
    QTest::newRow("blank is no digit") << QByteArray("% 1") << false << bytes("25 20 31");
    // A byte above 0x7F is never a hex digit, even when it begins a UTF-8 pair.
    QTest::newRow("second utf-8 byte") << QByteArray("%\xc3\xa9") << false << bytes("25 C3 A9");
}

void TestCodec::encoder()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, valid);
    QFETCH(QByteArray, expected);

    MainWindowProbe probe(*window);
    ModalCatcher catcher;
    const retdata result = probe.checkHex(line);

    QCOMPARE(result.valid, valid);
    QCOMPARE(result.bytes, expected);
    QCOMPARE(result.length, expected.size());
    // A valid line must open no box and an invalid one exactly one.
    QCOMPARE(catcher.count(), valid ? 0 : 1);
    if (!valid)
        QVERIFY2(isFormatErrorBox(catcher.boxes().first()), qPrintable(catcher.texts().join('\n')));

    // The probe's stored result must agree with the value that was returned.
    QCOMPARE(probe.encoderResult().bytes, expected);
    QCOMPARE(probe.encoderResult().valid, valid);
    QCOMPARE(probe.outCount(), probe.encodeBuffer().size());
}

void TestCodec::encoderReadsOnlyTheGivenSize_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QByteArray>("expected");

    // A size of zero or below reads nothing, so even a bad line gives an empty valid result.
    QTest::newRow("zero size") << QByteArray("%G") << 0 << true << QByteArray();
    QTest::newRow("negative size") << QByteArray("%G") << -3 << true << QByteArray();
    QTest::newRow("bad tail not read") << QByteArray("%41%G") << 3 << true << bytes("41");
    // The size cuts "%41" to "%4", which is invalid, and the whole given line comes back, not just
    // the part that was read.
    QTest::newRow("escape cut by size") << QByteArray("%41") << 2 << false << QByteArray("%41");
    // A size past the end is held to the line's own length.
    QTest::newRow("size past the end") << QByteArray("%41") << 10 << true << bytes("41");
}

void TestCodec::encoderReadsOnlyTheGivenSize()
{
    QFETCH(QByteArray, line);
    QFETCH(int, size);
    QFETCH(bool, valid);
    QFETCH(QByteArray, expected);

    // Calls the codec directly, with no window and no box to catch.
    const retdata result = ByteCodec::encodeEscapes(line, size);
    QCOMPARE(result.valid, valid);
    QCOMPARE(result.bytes, expected);
    QCOMPARE(result.length, expected.size());
}

// A send served while the error box is open runs the encoder again; the
// waiting call must still answer for its own line.
void TestCodec::nestedEncodeDuringBoxLeavesAnswerAlone()
{
    MainWindowProbe probe(*window);
    ModalCatcher catcher;
    bool boxWasOpen = false;
    retdata inner;
    // checkHex on a bad line opens a modal box whose event loop runs this zero-delay timer, so the
    // inner call happens while the outer one is still waiting.
    QTimer::singleShot(0, this, [&] {
        boxWasOpen = QApplication::activeModalWidget() != nullptr;
        inner = probe.checkHex("Hello");
    });

    // "%G1" makes this line invalid, so the box opens and the timer fires inside it.
    const retdata outer = probe.checkHex("%41%G1");

    QVERIFY(boxWasOpen);
    QCOMPARE(inner.bytes, QByteArray("Hello"));
    QVERIFY(!outer.valid);
    QCOMPARE(outer.bytes, QByteArray("%41%G1"));
    QCOMPARE(outer.length, 6);
    // The stored result still belongs to the outer line after the valid inner call has run.
    QCOMPARE(probe.encoderResult().bytes, QByteArray("%41%G1"));
    QVERIFY(!probe.encoderResult().valid);
    // Only the outer line is bad, so exactly one box opens.
    QCOMPARE(catcher.count(), 1);
}

void TestCodec::everyByteAsEscapeRoundTrips()
{
    MainWindowProbe probe(*window);
    ModalCatcher catcher;
    // A fixed seed makes every run use the same inputs.
    QRandomGenerator random(0x5eed);
    static const char lower[] = "0123456789abcdef";
    static const char upper[] = "0123456789ABCDEF";

    for (int round = 0; round < 300; ++round) {
        QByteArray original;
        // Round 0 covers every byte value 0 to 255 once.
        if (round == 0) {
            for (int value = 0; value < 256; ++value)
                original.append(char(value));
        } else {
            // The upper bound is exclusive, so other rounds use 0 to 199 random bytes.
            const int size = random.bounded(0, 200);
            for (int i = 0; i < size; ++i)
                original.append(char(random.bounded(256)));
        }

        QByteArray line;
        for (const char byte : original) {
            // The digit case is chosen for each byte, so one line can mix the two cases.
            const char *digits = random.bounded(2) ? upper : lower;
            line += '%';
            // Writes the high nibble and then the low one; byte 0xA7 becomes "%a7" or "%A7".
            line += digits[uchar(byte) >> 4];
            line += digits[uchar(byte) & 0xf];
        }

        const retdata result = probe.checkHex(line);
        QVERIFY2(result.valid, line.constData());
        QCOMPARE(result.bytes, original);
        QCOMPARE(result.length, original.size());
    }
    QCOMPARE(catcher.count(), 0);
}

void TestCodec::displayForms_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("hex");
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("empty") << QByteArray() << QByteArray() << QByteArray();
    QTest::newRow("two letters") << bytes("41 42") << QByteArray("41 42 ") << QByteArray("AB");
    // A line feed is followed by a newline rather than a blank. When it is the last byte, one more
    // newline is added: "0A" gives "0a\n\n".
    QTest::newRow("lone line feed") << bytes("0A") << QByteArray("0a\n\n") << QByteArray("\n");
    QTest::newRow("line feed first") << bytes("0A 4A") << QByteArray("0a\n4a ") << QByteArray("\nJ");
    QTest::newRow("line feed last") << bytes("41 0A") << QByteArray("41 0a\n\n") << QByteArray("A\n");
    QTest::newRow("two line feeds") << bytes("0A 0A") << QByteArray("0a\n0a\n\n") << QByteArray("\n\n");
    // Only the line feed changes the separator, so a carriage return still takes a blank.
    QTest::newRow("cr gets a blank") << bytes("48 69 0D 0A") << QByteArray("48 69 0d 0a\n\n") << bytes("48 69 0D 0A");
    QTest::newRow("lone zero") << bytes("00") << QByteArray("00 ") << QByteArray("00");
    QTest::newRow("zero first") << bytes("00 4A") << QByteArray("00 4a ") << QByteArray("0J");
    QTest::newRow("zero inside") << bytes("41 00 42") << QByteArray("41 00 42 ") << QByteArray("A0B");
    // A zero at the end adds an extra '0': 41 00 gives "A00".
    QTest::newRow("zero last") << bytes("41 00") << QByteArray("41 00 ") << QByteArray("A00");
    QTest::newRow("two zeros") << bytes("00 00") << QByteArray("00 00 ") << QByteArray("000");
    QTest::newRow("help example bytes") << bytes("02 54 65 73 74 25 31 32 03")
                                        << QByteArray("02 54 65 73 74 25 31 32 03 ")
                                        << bytes("02 54 65 73 74 25 31 32 03");
    // Hex digits are always written in lower case.
    QTest::newRow("top byte") << bytes("FF") << QByteArray("ff ") << bytes("FF");
    QTest::newRow("utf-8 pair") << bytes("C3 A9") << QByteArray("c3 a9 ") << bytes("C3 A9");
    QTest::newRow("byte-order mark") << bytes("EF BB BF 41") << QByteArray("ef bb bf 41 ") << bytes("EF BB BF 41");
    QTest::newRow("high bytes stay lower case")
        << bytes("AB CD EF 80 7F") << QByteArray("ab cd ef 80 7f ") << bytes("AB CD EF 80 7F");
}

void TestCodec::displayForms()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, hex);
    QFETCH(QByteArray, text);

    MainWindowProbe probe(*window);
    QCOMPARE(probe.getHex(input), hex);
    QCOMPARE(probe.getAscii(input), text);
}

// A received block is at most 64 KiB a call, but the forms set no bound of
// their own: neither may stop at a buffer's end.
void TestCodec::displayFormsOfLargeInput()
{
    MainWindowProbe probe(*window);
    QRandomGenerator random(0xb10c);
    QByteArray input;
    // Far more than one 64 KiB block, so neither form can be limited to a single received block.
    for (int i = 0; i < (1 << 20) + 6; ++i)
        input.append(char(random.bounded(256)));
    // A final zero byte covers the extra-'0' case and keeps the last byte from being a line feed.
    input.append('\0');

    const QByteArray hex = probe.getHex(input);
    // Three characters per byte, with no extra newline because the last byte is zero.
    QCOMPARE(hex.size(), 3 * input.size());
    QCOMPARE(QByteArray::fromHex(hex), input);
    QVERIFY(!hex.contains('\0'));

    const QByteArray text = probe.getAscii(input);
    // One longer than the input because of the extra '0' after the final zero.
    QCOMPARE(text.size(), input.size() + 1);
    QVERIFY(!text.contains('\0'));
    QCOMPARE(text, QByteArray(input).replace('\0', '0') + '0');
}

HALVECROFT_TEST_MAIN(TestCodec)
#include "tst_codec.moc"
