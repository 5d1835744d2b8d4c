#include "pane.h"
#include "testsupport.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QWheelEvent>

#include <memory>

namespace {

// The size of a pane in the window, and its font there.
const QSize paneSize(403, 198);
const int panePointSize = 11;

// Numbered lines, so a test can tell which line is where.
QString numberedLines(int lines, int block)
{
    QString text;
    for (int i = 1; i < lines; ++i)
        text += QStringLiteral("line %1 of block %2\n").arg(i).arg(block);
    return text + QStringLiteral("end of block %1").arg(block);
}

// The text of the first line in view.
QString topLine(const Pane &pane)
{
    return pane.cursorForPosition(QPoint(1, 1)).block().text();
}

void select(Pane &pane, int from, int to)
{
    QTextCursor selection(pane.document());
    selection.setPosition(from);
    selection.setPosition(to, QTextCursor::KeepAnchor);
    pane.setTextCursor(selection);
}

// Lines laid out for the view keep a layout with its lines; the others have none.
int laidOutBlocks(const QTextDocument *document, int from, int to)
{
    int laidOut = 0;
    for (QTextBlock block = document->findBlockByNumber(from); block.isValid() && block.blockNumber() < to;
         block = block.next())
        laidOut += block.layout()->lineCount() > 0;
    return laidOut;
}

// Counts the paints a widget gets.
class PaintCount : public QObject
{
public:
    explicit PaintCount(QWidget *widget)
        : QObject(widget)
    {
        widget->installEventFilter(this);
    }
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

// How the user moves the view away from the end.
enum class UserMove { ScrollBarValue, ScrollBarClick, Wheel, PageUpKey };

} // namespace

Q_DECLARE_METATYPE(UserMove)

class TestPane : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void newTextGoesAtTheEnd();
    void viewStaysWhereTheUserReads_data();
    void viewStaysWhereTheUserReads();
    void viewFollowsTheEndWhileItsRangeChanges_data();
    void viewFollowsTheEndWhileItsRangeChanges();
    void paneKeepsItsNewestLines_data();
    void paneKeepsItsNewestLines();
    void dropMovesTheViewLittle();
    void linesOutOfViewKeepNoLayout_data();
    void linesOutOfViewKeepNoLayout();
    void copyHoldsThePaneText_data();
    void copyHoldsThePaneText();
    void copiesShareTheirTextWhileNothingChanges();
    void paintsOnceAFrameWhileTextStreams();

private:
    // Lets the pane show what it was given: the scroll bar comes or goes, the view lays out its lines.
    static void settle() { QCoreApplication::processEvents(); }

    std::unique_ptr<Pane> pane;
};

// A read-only pane, shown, as the form makes it.
void TestPane::init()
{
    pane = std::make_unique<Pane>();
    pane->setReadOnly(true);
    QFont font = pane->font();
    font.setPointSize(panePointSize);
    pane->setFont(font);
    pane->resize(paneSize);
    pane->show();
    QVERIFY(QTest::qWaitForWindowExposed(pane.get()));
}

void TestPane::cleanup()
{
    pane.reset();
}

// A click, a key or a selection in the pane moves where the user is, not
// where the next text goes; the selection stays for copying.
void TestPane::newTextGoesAtTheEnd()
{
    const QStringList lines{"one", "two", "three", "four"};
    QString expected;
    auto show = [&](int i) {
        expected += lines[i] + QLatin1Char('\n');
        pane->appendText(lines[i]);
        return pane->toPlainText() == expected;
    };

    QVERIFY(show(0));
    QTest::mouseClick(pane->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
    QCOMPARE(pane->textCursor().position(), 0);
    QVERIFY2(show(1), qPrintable(pane->toPlainText()));
    // A selection made with the mouse, then one of all the text, as a copy starts.
    const QPoint afterTwoLetters = pane->cursorRect(pane->cursorForPosition(QPoint(3, 3))).topLeft() + QPoint(0, 3)
        + QPoint(2 * pane->fontMetrics().horizontalAdvance(QLatin1Char('o')), 0);
    QTest::mouseClick(pane->viewport(), Qt::LeftButton, Qt::ShiftModifier, afterTwoLetters);
    const QString partOfOne = pane->textCursor().selectedText();
    QVERIFY2(!partOfOne.isEmpty() && QStringLiteral("one").startsWith(partOfOne), qPrintable(partOfOne));
    QVERIFY2(show(2), qPrintable(pane->toPlainText()));
    QCOMPARE(pane->textCursor().selectedText(), partOfOne);
    QTest::keyClick(pane.get(), Qt::Key_A, Qt::ControlModifier);
    const QString all = QStringLiteral("one\ntwo\nthree\n").replace(QLatin1Char('\n'), QChar::ParagraphSeparator);
    QCOMPARE(pane->textCursor().selectedText(), all);
    QVERIFY2(show(3), qPrintable(pane->toPlainText()));
    QCOMPARE(pane->textCursor().selectedText(), all);
}

void TestPane::viewStaysWhereTheUserReads_data()
{
    QTest::addColumn<UserMove>("move");
    QTest::addColumn<bool>("selectAll"); // a selection that reaches the end
    QTest::newRow("scroll bar value") << UserMove::ScrollBarValue << false;
    QTest::newRow("click on the scroll bar's track") << UserMove::ScrollBarClick << false;
    QTest::newRow("wheel") << UserMove::Wheel << false;
    QTest::newRow("Page Up") << UserMove::PageUpKey << false;
    QTest::newRow("Page Up, all selected") << UserMove::PageUpKey << true;
}

// A view at the end follows new text; one the user has moved away from the
// end stays where it is, through new text and a change of width, until the
// user is back at the end.
void TestPane::viewStaysWhereTheUserReads()
{
    QFETCH(UserMove, move);
    QFETCH(bool, selectAll);
    QScrollBar *scroll = pane->verticalScrollBar();
    int blocks = 0;
    auto show = [&](int lines) {
        pane->appendText(numberedLines(lines, ++blocks));
        settle();
    };

    show(400);
    const int full = scroll->maximum();
    QVERIFY2(full > 300, qPrintable(QString::number(full)));
    QCOMPARE(scroll->value(), full);
    show(50);
    QVERIFY(scroll->maximum() > full);
    QCOMPARE(scroll->value(), scroll->maximum());

    if (selectAll)
        QTest::keyClick(pane.get(), Qt::Key_A, Qt::ControlModifier);
    const int selectionEnd = pane->textCursor().selectionEnd();
    switch (move) {
    case UserMove::ScrollBarValue:
        scroll->setValue(scroll->maximum() / 2);
        break;
    case UserMove::ScrollBarClick:
        // The track above the handle, which stands at the bottom.
        QTest::mouseClick(scroll, Qt::LeftButton, Qt::NoModifier, QPoint(scroll->width() / 2, scroll->height() / 3));
        break;
    case UserMove::Wheel:
        for (int i = 0; i < 5; ++i) {
            const QPointF at(10, 10);
            QWheelEvent wheel(at, QPointF(pane->viewport()->mapToGlobal(at.toPoint())), QPoint(), QPoint(0, 120),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(pane->viewport(), &wheel);
        }
        break;
    case UserMove::PageUpKey:
        QTest::keyClick(pane.get(), Qt::Key_PageUp);
        break;
    }
    const int where = scroll->value();
    QVERIFY2(where < scroll->maximum(), qPrintable(QString::number(where)));
    const QString read = topLine(*pane);
    const int before = scroll->maximum();
    show(50);
    QVERIFY(scroll->maximum() > before);
    QCOMPARE(scroll->value(), where);
    QCOMPARE(topLine(*pane), read);
    pane->resize(paneSize - QSize(40, 0));
    settle();
    QCOMPARE(topLine(*pane), read);
    QVERIFY(scroll->value() < scroll->maximum());
    show(50);
    QCOMPARE(topLine(*pane), read);

    // The End key brings the user back, and the view follows again.
    QTest::keyClick(pane.get(), Qt::Key_End);
    QCOMPARE(scroll->value(), scroll->maximum());
    show(50);
    QCOMPARE(scroll->value(), scroll->maximum());
    if (selectAll)
        QCOMPARE(pane->textCursor().selectionEnd(), selectionEnd);
}

void TestPane::viewFollowsTheEndWhileItsRangeChanges_data()
{
    QTest::addColumn<QString>("change"); // made after 100 blocks
    QTest::newRow("none") << QString();
    QTest::newRow("Clear") << "clear";
    QTest::newRow("Clear after the user scrolled away") << "scroll, clear";
    QTest::newRow("narrower, then wider") << "width";
    QTest::newRow("a larger font") << "font";
}

// Blocks of one wrapped line and a short one, one at a time. When the scroll
// bar first comes it narrows the text, which wraps again after the view went
// to the end; a width or font change, or a Clear, does as much. The view
// stays at the end all the same, after every block.
void TestPane::viewFollowsTheEndWhileItsRangeChanges()
{
    QFETCH(QString, change);
    QScrollBar *scroll = pane->verticalScrollBar();
    QVERIFY(!scroll->isVisible());
    // Lines that fill whole lines of the pane before the scroll bar comes wrap again once it does.
    const int perLine = int(pane->viewport()->width() - 2 * pane->document()->documentMargin())
        / pane->fontMetrics().horizontalAdvance(QLatin1Char('x'));
    QVERIFY(2 * perLine <= 120);
    auto lineLength = [&](int n) { return n % 100 < 10 ? perLine * (1 + n % 2) : 1 + n * 37 % 120; };
    QString expected;
    for (int n = 0; n < 200; ++n) {
        if (n == 100) {
            if (change.contains(QLatin1String("scroll")))
                scroll->setValue(scroll->maximum() / 2);
            if (change.contains(QLatin1String("clear"))) {
                pane->clear();
                expected.clear();
            }
            if (change == QLatin1String("width"))
                pane->resize(paneSize - QSize(60, 0));
            if (change == QLatin1String("font")) {
                QFont font = pane->font();
                font.setPointSize(panePointSize + 3);
                pane->setFont(font);
            }
            settle();
            QCOMPARE(scroll->value(), scroll->maximum());
        }
        if (n == 150 && change == QLatin1String("width"))
            pane->resize(paneSize);
        const QString block = QString(lineLength(n), QLatin1Char('x')) + QStringLiteral("\nblock %1").arg(n);
        expected += block + QLatin1Char('\n');
        pane->appendText(block);
        settle();
        QVERIFY2(
            scroll->value() == scroll->maximum(),
            qPrintable(QStringLiteral("after block %1: %2 of %3").arg(n).arg(scroll->value()).arg(scroll->maximum())));
    }
    QCOMPARE(pane->toPlainText(), expected);
    QVERIFY2(scroll->maximum() > 200, qPrintable(QString::number(scroll->maximum())));
}

void TestPane::paneKeepsItsNewestLines_data()
{
    QTest::addColumn<int>("lineLength");
    QTest::addColumn<int>("linesPerText");
    QTest::addColumn<int>("texts");
    QTest::addColumn<QStringList>("breaks");
    // Long lines meet the character bound first, short ones the line bound.
    const QStringList lf{QStringLiteral("\n")};
    QTest::newRow("long lines") << 64 * 1024 << 1 << 2 * Pane::characterBound / (64 * 1024) + 3 << lf;
    QTest::newRow("short lines") << 8 << 1000 << 2 * Pane::lineBound / 1000 + 3 << lf;
    // The other breaks the document makes a line of, as a peer's UTF-8 can bring them.
    const QStringList otherBreaks{QString(QChar::ParagraphSeparator), QString(QChar(0xfdd0)), QString(QChar(0xfdd1))};
    QTest::newRow("short lines, other breaks") << 8 << 1000 << 2 * Pane::lineBound / 1000 + 3 << otherBreaks;
}

// A text that would pass a bound drops the older half, in whole lines, and
// the pane tells of each drop; its Clear empties it and says so.
void TestPane::paneKeepsItsNewestLines()
{
    QFETCH(int, lineLength);
    QFETCH(int, linesPerText);
    QFETCH(int, texts);
    QFETCH(QStringList, breaks);

    // Numbered lines, so what stays can be told from what went.
    auto lineNumber = [&](int number) {
        return QString::number(number).leftJustified(lineLength, QLatin1Char('.'), true);
    };
    auto textNumber = [&](int n) {
        QString text;
        for (int line = 0; line < linesPerText; ++line) {
            if (line)
                text += breaks[line % breaks.size()];
            text += lineNumber(n * linesPerText + line);
        }
        return text;
    };
    QTextDocument *document = pane->document();
    int drops = 0; // removals that put nothing back
    connect(document, &QTextDocument::contentsChange, pane.get(),
            [&](int, int removed, int added) { drops += removed > 0 && added == 0; });
    QSignalSpy dropped(pane.get(), &Pane::droppedOlderText);
    QSignalSpy cleared(pane.get(), &Pane::cleared);
    int mostCharacters = 0;
    int mostLines = 0;
    for (int n = 0; n < texts; ++n) {
        pane->appendText(textNumber(n));
        mostCharacters = qMax(mostCharacters, document->characterCount());
        mostLines = qMax(mostLines, document->blockCount());
    }

    QVERIFY2(drops >= 2, qPrintable(QString::number(drops)));
    QCOMPARE(dropped.count(), drops);
    QVERIFY(mostCharacters <= Pane::characterBound);
    QVERIFY2(mostLines <= Pane::lineBound, qPrintable(QString::number(mostLines)));
    // At least the newer half stays, from the start of a line, and ends on the last text.
    QVERIFY(document->characterCount() > Pane::characterBound / 2 || document->blockCount() > Pane::lineBound / 2);
    const QString first = document->firstBlock().text();
    const int firstNumber = first.section(QLatin1Char('.'), 0, 0).toInt();
    QCOMPARE(first, lineNumber(firstNumber));
    QVERIFY(document->lastBlock().previous().text() == lineNumber(texts * linesPerText - 1));
    QCOMPARE(document->blockCount() - 1, texts * linesPerText - firstNumber);
    QCOMPARE(cleared.count(), 0);

    pane->clear();
    QVERIFY(pane->toPlainText().isEmpty());
    QCOMPARE(cleared.count(), 1);
}

// A drop moves the view no more than it must: a view at the end stays at
// the end, the line at the top stays there while it is kept, and a view on
// dropped text goes to the top.
void TestPane::dropMovesTheViewLittle()
{
    QScrollBar *scroll = pane->verticalScrollBar();
    int lines = 0;
    auto show = [&] {
        QString text;
        for (int i = 0; i < 1000; ++i)
            text += QString::number(lines++) + QLatin1Char('\n');
        text.chop(1);
        pane->appendText(text);
    };
    QSignalSpy drops(pane.get(), &Pane::droppedOlderText);
    auto showUntilDrop = [&] {
        const int before = drops.count();
        for (int n = 0; n <= Pane::lineBound / 1000 && drops.count() == before; ++n)
            show();
        return drops.count() > before;
    };

    QVERIFY(showUntilDrop());
    QCOMPARE(scroll->value(), scroll->maximum());

    // Near the end of a pane close to full: among the lines the next drop keeps.
    for (int n = 0; n < 200; ++n)
        show();
    scroll->setValue(scroll->maximum() - 10);
    const QString kept = topLine(*pane);
    QVERIFY(showUntilDrop());
    QCOMPARE(topLine(*pane), kept);

    scroll->setValue(10);
    QVERIFY(showUntilDrop());
    QCOMPARE(scroll->value(), 0);
}

void TestPane::linesOutOfViewKeepNoLayout_data()
{
    QTest::addColumn<int>("clearAt"); // -1: never
    QTest::addColumn<int>("selectAt"); // the user selects part of older lines then
    QTest::addColumn<int>("scrollUpAt"); // the user scrolls up then, and stays
    QTest::newRow("at the end") << -1 << -1 << -1;
    QTest::newRow("a selection") << -1 << 2000 << -1;
    QTest::newRow("scrolled up") << -1 << -1 << 2000;
    QTest::newRow("after a Clear") << 3000 << -1 << -1;
    QTest::newRow("a selection after a Clear") << 3000 << 5000 << -1;
    QTest::newRow("scrolled up after a Clear") << 3000 << -1 << 5000;
}

// A line that comes alone is laid out for the view, and a layout kept for each
// such line would cost four times the line. Lines out of view keep none, and
// the pane still holds exactly what it was given, the user's selection and
// view as they were: all compared as plain values, as the lines' own
// rewriting would move a kept cursor along with them. After a Clear too.
void TestPane::linesOutOfViewKeepNoLayout()
{
    QFETCH(int, clearAt);
    QFETCH(int, selectAt);
    QFETCH(int, scrollUpAt);
    QScrollBar *scroll = pane->verticalScrollBar();
    // What a document given the same texts holds, with no view to lay them out.
    QTextDocument given;
    QTextCursor givenEnd(&given);
    int anchor = -1;
    int position = -1;
    QString selected;
    int view = -1;
    QString read;
    const int lines = clearAt < 0 ? 6000 : clearAt + 6000;
    for (int n = 0; n < lines; ++n) {
        if (n == clearAt) {
            pane->clear();
            given.clear();
        }
        // Characters that look like line breaks, a tab, a character outside the BMP.
        const QString text = QStringLiteral("%1\t\u2028x\u00a0\u00e9\U0001F600").arg(n);
        pane->appendText(text);
        // Shown as it comes, so the view lays it out.
        settle();
        givenEnd.insertText(text + QLatin1Char('\n'));
        if (n == selectAt) {
            anchor = pane->document()->findBlockByNumber(1000).position() + 1;
            position = pane->document()->findBlockByNumber(1001).position() + 2;
            select(*pane, anchor, position);
            selected = pane->textCursor().selectedText();
            // Setting it brought the selection into view; the user goes back to the end.
            scroll->setValue(scroll->maximum());
        }
        if (n == scrollUpAt) {
            // Among lines the view has laid out, which a put-back would change.
            scroll->setValue(scroll->maximum() - 400);
            settle();
            view = scroll->value();
            read = topLine(*pane);
        }
    }
    settle();

    QTextDocument *document = pane->document();
    QCOMPARE(document->toRawText(), given.toRawText());
    if (selectAt >= 0) {
        QCOMPARE(pane->textCursor().anchor(), anchor);
        QCOMPARE(pane->textCursor().position(), position);
        QCOMPARE(pane->textCursor().selectedText(), selected);
    }
    if (scrollUpAt >= 0) {
        QCOMPARE(scroll->value(), view);
        QCOMPARE(topLine(*pane), read);
        return;
    }
    QCOMPARE(scroll->value(), scroll->maximum());
    // The lines up to the selection are left as they are; the first line keeps
    // the layout that each insertion's cursor makes on its way to the end.
    QCOMPARE(laidOutBlocks(document, selectAt < 0 ? 1 : 1002, document->blockCount() - 2048), 0);
}

void TestPane::copyHoldsThePaneText_data()
{
    QTest::addColumn<QString>("text"); // given to the pane
    QTest::addColumn<QString>("shown"); // the pane's plain text
    QTest::addColumn<int>("from"); // -1: Ctrl+A
    QTest::addColumn<int>("to");
    QTest::addColumn<QString>("copied");
    const QString lines = QStringLiteral("one\ntwo\nthree");
    const QString linesShown = QStringLiteral("one\ntwo\nthree\n");
    QTest::newRow("all") << lines << linesShown << -1 << -1 << linesShown;
    QTest::newRow("part of a line") << lines << linesShown << 9 << 12 << "hre";
    QTest::newRow("several lines") << lines << linesShown << 1 << 10 << "ne\ntwo\nth";
    QTest::newRow("up to the end") << lines << linesShown << 5 << 14 << "wo\nthree\n";
    QTest::newRow("CR and CR LF") << "a\rb\r\nc"
                                  << "a\nb\nc\n"
                                  << -1 << -1 << "a\nb\nc\n";
    const QString separators = QStringLiteral("a") + QChar(QChar::ParagraphSeparator) + QLatin1Char('b')
        + QChar(QChar::LineSeparator) + QLatin1Char('c');
    QTest::newRow("U+2029 and U+2028") << separators << "a\nb\nc\n" << -1 << -1 << "a\nb\nc\n";
    QTest::newRow("no-break space") << QString("a" + QString(QChar(QChar::Nbsp)) + "b") << "a b\n"
                                    << -1 << -1 << "a b\n";
    QTest::newRow("tab and blanks") << " a\t b  "
                                    << " a\t b  \n"
                                    << -1 << -1 << " a\t b  \n";
}

// What a copy offers is the pane's text alone, its line breaks as the pane shows them.
void TestPane::copyHoldsThePaneText()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QString, copied);
    pane->appendText(text);
    QCOMPARE(pane->toPlainText(), shown);
    QApplication::clipboard()->clear();

    if (from < 0)
        QTest::keyClick(pane.get(), Qt::Key_A, Qt::ControlModifier);
    else
        select(*pane, from, to);
    QTest::keyClick(pane.get(), Qt::Key_C, Qt::ControlModifier);
    const QMimeData *offered = QApplication::clipboard()->mimeData();
    QVERIFY(offered);
    QCOMPARE(offered->formats(), QStringList{QStringLiteral("text/plain")});
    QCOMPARE(offered->text(), copied);
    if (from < 0)
        QCOMPARE(offered->text(), pane->toPlainText());
}

// On X11 the selection and the clipboard each ask for the selected text: one
// copy serves both while neither the selection nor the text changes, and a
// change is copied afresh.
void TestPane::copiesShareTheirTextWhileNothingChanges()
{
    for (const char *line : {"first", "second", "third"})
        pane->appendText(QLatin1String(line));
    const auto copy = [this] {
        QTest::keyClick(pane.get(), Qt::Key_C, Qt::ControlModifier);
        return QApplication::clipboard()->mimeData()->text();
    };

    select(*pane, 0, 12);
    const QString once = copy();
    const QString again = copy();
    QCOMPARE(again, QStringLiteral("first\nsecond"));
    QCOMPARE(again.constData(), once.constData());

    select(*pane, 6, 18);
    QCOMPARE(copy(), QStringLiteral("second\nthird"));

    // New text at the end leaves the selection as it was, but is a change.
    const QString before = copy();
    pane->appendText(QStringLiteral("fourth"));
    const QString after = copy();
    QCOMPARE(after, QStringLiteral("second\nthird"));
    QVERIFY(after.constData() != before.constData());
}

// A peer that answers at once would have the pane painted for every text:
// while text streams in, it is painted once a frame; once the stream stops,
// what came last is painted, and the first text after a pause at once.
void TestPane::paintsOnceAFrameWhileTextStreams()
{
    auto *count = new PaintCount(pane->viewport());
    settle();
    count->paints = 0;
    const int texts = 400;
    int beforeLastText = 0;
    for (int n = 0; n < texts; ++n) {
        beforeLastText = count->paints;
        pane->appendText(QString::number(n));
        settle();
    }
    QVERIFY2(count->paints < texts / 4, qPrintable(QString::number(count->paints)));

    // The last text is painted within a frame.
    QTRY_VERIFY(pane->viewport()->updatesEnabled() && count->paints > beforeLastText);
    QCOMPARE(pane->verticalScrollBar()->value(), pane->verticalScrollBar()->maximum());

    // A pause of several frames, then one text.
    QElapsedTimer pause;
    pause.start();
    QTRY_VERIFY(pause.elapsed() > 200);
    const int beforeText = count->paints;
    pane->appendText(QStringLiteral("after a pause"));
    settle();
    QCOMPARE(count->paints, beforeText + 1);
    QVERIFY(pane->viewport()->updatesEnabled());
}

HALVECROFT_TEST_MAIN(TestPane)
#include "tst_pane.moc"
