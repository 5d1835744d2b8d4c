/*
 * Checks the QLed widget through its properties and through the pixels it paints. paint places a
 * 100 x 100 lamp on a magenta parent and grabs the parent, so any part the lamp leaves clear shows
 * that known colour. body, the highlight point and outlineDarkness each read fixed points of that
 * image. The cases compare these readings for each look, for a colour whose alpha is zero or half,
 * and across a lamp toggled twice.
 */
#include "qled.h"
#include "testsupport.h"

#include <QtTest>

// A lamp of 100 x 100 pixels draws one pixel per logical unit, so logical
// point (x, y) is pixel (50 + x, 50 + y).
class TestQLed : public QObject
{
    Q_OBJECT

private slots:
    void startsOffAndRed();
    void looks_data();
    void looks();
    void toggleTwiceRestoresTheLook();
    void colourAlphaReachesTheGradient();
    void offLampHidesItsColour();

private:
    static QImage paint(bool on, const QColor &color);
    // Beyond the gradient's radius the body shows the outer stop alone.
    static QColor body(const QImage &image) { return image.pixelColor(50 + 15, 50 + 15); }
    // The darkest pixel where the outline crosses the horizontal axis.
    static int outlineDarkness(const QImage &image);
};

QImage TestQLed::paint(bool on, const QColor &color)
{
    QWidget parent;
    parent.setAutoFillBackground(true);
    // The magenta fill is what colourAlphaReachesTheGradient expects at a corner and under a fully
    // transparent body.
    parent.setPalette(QPalette(Qt::magenta));
    QLed lamp(&parent);
    lamp.setGeometry(0, 0, 100, 100);
    lamp.setColor(color);
    lamp.setValue(on);
    parent.resize(100, 100);
    return parent.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

int TestQLed::outlineDarkness(const QImage &image)
{
    // Starting at the lightest grey, the result is the lowest qGray of the five pixels at logical
    // x 23 to 27, y 3.
    int darkest = 255;
    for (int x = 50 + 23; x <= 50 + 27; ++x)
        darkest = qMin(darkest, qGray(image.pixel(x, 50 + 3)));
    return darkest;
}

void TestQLed::startsOffAndRed()
{
    QLed lamp;
    QVERIFY(!lamp.value());
    QCOMPARE(lamp.color(), QColor(Qt::red));
    QCOMPARE(lamp.property("value").toBool(), false);
    QCOMPARE(lamp.property("color").value<QColor>(), QColor(Qt::red));
    QVERIFY(lamp.setProperty("value", true));
    QVERIFY(lamp.value());
}

void TestQLed::looks_data()
{
    QTest::addColumn<bool>("on");
    QTest::addColumn<QColor>("color");
    QTest::addColumn<QColor>("expectedBody");
    QTest::addColumn<bool>("blackOutline");
    QTest::newRow("off") << false << QColor(Qt::red) << QColor(Qt::lightGray) << false;
    QTest::newRow("on red") << true << QColor(Qt::red) << QColor(255, 0, 0) << true;
    QTest::newRow("on green") << true << QColor(0, 255, 0) << QColor(0, 255, 0) << true;
}

void TestQLed::looks()
{
    QFETCH(bool, on);
    QFETCH(QColor, color);
    QFETCH(QColor, expectedBody);
    QFETCH(bool, blackOutline);
    const QImage image = paint(on, color);
    QCOMPARE(body(image), expectedBody);
    // The centre of the highlight is white in every look.
    const QColor highlight = image.pixelColor(50 - 8, 50 - 8);
    QVERIFY(qMin(highlight.red(), qMin(highlight.green(), highlight.blue())) >= 240);
    const int darkness = outlineDarkness(image);
    if (blackOutline)
        QVERIFY2(darkness < 60, qPrintable(QString::number(darkness)));
    else
        QVERIFY2(darkness >= 100 && darkness <= 192, qPrintable(QString::number(darkness)));
}

void TestQLed::toggleTwiceRestoresTheLook()
{
    QLed lamp;
    lamp.resize(40, 40);
    lamp.setValue(true);
    const QImage before = lamp.grab().toImage();
    lamp.toggleValue();
    QVERIFY(!lamp.value());
    QVERIFY(lamp.grab().toImage() != before);
    lamp.toggleValue();
    QVERIFY(lamp.value());
    // Compares the whole image, so toggling twice must leave every pixel as it was.
    QCOMPARE(lamp.grab().toImage(), before);
}

void TestQLed::colourAlphaReachesTheGradient()
{
    const QImage clear = paint(true, QColor(0, 0, 255, 0));
    const QColor background = clear.pixelColor(1, 1);
    QCOMPARE(background, QColor(Qt::magenta));
    // At alpha 0 the body shows the parent's magenta; at alpha 128 it is neither magenta nor
    // opaque blue.
    QCOMPARE(body(clear), background);
    const QColor half = body(paint(true, QColor(0, 0, 255, 128)));
    QVERIFY(half != background && half != QColor(0, 0, 255));
}

void TestQLed::offLampHidesItsColour()
{
    // Off, the lamp's colour changes no pixel: the blue and red grabs match exactly.
    QCOMPARE(paint(false, QColor(0, 0, 255)), paint(false, QColor(Qt::red)));
}

HALVECROFT_TEST_MAIN(TestQLed)
#include "tst_qled.moc"
