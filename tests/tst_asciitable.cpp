/*
 * Checks the table window Form: the exact layout of the compiled-in asciitable.txt, the 128 lines
 * its read-only pane shows, its fixed size and child geometry, its quiet behaviour when the
 * resource is gone, and how the main window's ASCII Table action opens new windows and closes
 * them. init removes the settings file so every case seeds a fresh one. cleanup deletes every
 * table window and drops the database connection, so the next MainWindow can add its own. Cases
 * that show a window wait until it is exposed before checking size or visibility, and a
 * ModalCatcher confirms that no message box appeared.
 */
#include "form.h"
#include "mainwindow.h"
#include "mainwindowprobe.h"
#include "modalcatcher.h"
#include "testsupport.h"

#include <QApplication>
#include <QFile>
#include <QPointer>
#include <QScopeGuard>
#include <QtTest>

namespace {

// Every table window that exists now, hidden or not.
QList<Form *> tableWindows()
{
    QList<Form *> result;
    // Only the top-level list reaches a Form opened by the action, because such a Form has no
    // parent (checked in eachUseOpensWindow).
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *form = qobject_cast<Form *>(widget))
            result << form;
    }
    return result;
}

QStringList paneLines(Form &form)
{
    // With 128 lines, each ending in a break, the split gives 129 pieces; the empty last piece is
    // dropped below, leaving 128.
    QStringList lines = form.textBrowser->toPlainText().split(QLatin1Char('\n'));
    // The break after the last line leaves one empty block behind it.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QString caretForm(int code)
{
    // By the general rule 28 would become '^' plus 92, a backslash, and 31 would become '^' plus
    // 95, an underscore; the table uses "^|" and "^-" instead.
    if (code == 28)
        return QStringLiteral("^|");
    if (code == 31)
        return QStringLiteral("^-");
    // The rule is '^' plus code + 64, so 0 gives "^@" and 19 gives "^S"; 32 and above, including
    // 127, give two blanks.
    if (code < 32)
        return QLatin1Char('^') + QChar(code + 64);
    return QStringLiteral("  ");
}

} // namespace

class TestAsciiTable : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void resourceLayout();
    void paneHoldsTable();
    void paneLine_data();
    void paneLine();
    void windowIsFixed();
    void captions_data();
    void captions();
    void missingResource();
    void eachUseOpensWindow();
    void closeButtonFirst();
};

void TestAsciiTable::init()
{
    TestSupport::removeSettings();
}

// The program never deletes a table window; the tests do, to end clean.
void TestAsciiTable::cleanup()
{
    // Hidden windows are deleted too, since closing the main window only hides the last Form.
    qDeleteAll(tableWindows());
    TestSupport::dropWindowConnection();
}

// The compiled-in bytes, checked field by field against what the code implies.
void TestAsciiTable::resourceLayout()
{
    QFile file(QStringLiteral(":asciitable.txt"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // 128 lines of 78 bytes each (76 printable, then "\r\n") gives 128 × 78 = 9984.
    QCOMPARE(bytes.size(), 9984);
    QVERIFY(bytes.endsWith("\r\n"));

    const QList<QByteArray> lines = bytes.split('\n');
    // Splitting after the final "\r\n" gives the 128 lines plus one empty piece.
    QCOMPARE(lines.size(), 129);
    QVERIFY(lines.last().isEmpty());

    for (int code = 0; code < 128; ++code) {
        const QByteArray &raw = lines.at(code);
        const QByteArray where = "code " + QByteArray::number(code) + ": [" + raw + ']';
        QVERIFY2(raw.size() == 77 && raw.endsWith('\r'), where);
        const QByteArray line = raw.left(76);
        for (char c : line)
            QVERIFY2(c >= 32 && c <= 126, where);

        // The fields start at 3 (decimal), 13 (hex), 22 (octal), 30 (binary), 42 (caret) and 47
        // (value), which leaves 76 − 47 = 29 characters for the value; for code 10 they read 010,
        // 00A, 012, 00001010.
        const QByteArray blanks3(3, ' ');
        QCOMPARE(line.mid(0, 3), blanks3);
        QCOMPARE(line.mid(3, 3), QByteArray::number(code).rightJustified(3, '0'));
        QCOMPARE(line.mid(6, 7), QByteArray(7, ' '));
        QCOMPARE(line.mid(13, 3), QByteArray::number(code, 16).toUpper().rightJustified(3, '0'));
        QCOMPARE(line.mid(16, 6), QByteArray(6, ' '));
        QCOMPARE(line.mid(22, 3), QByteArray::number(code, 8).rightJustified(3, '0'));
        QCOMPARE(line.mid(25, 5), QByteArray(5, ' '));
        QCOMPARE(line.mid(30, 8), QByteArray::number(code, 2).rightJustified(8, '0'));
        QCOMPARE(line.mid(38, 4), QByteArray(4, ' '));
        QCOMPARE(QString::fromLatin1(line.mid(42, 2)), caretForm(code));
        QCOMPARE(line.mid(44, 3), blanks3);

        const QByteArray value = line.mid(47);
        // Every value starts exactly at column 47, so code 32 passes this check only because its
        // value begins with something other than the space itself, which is why the test below
        // starts at 33.
        QVERIFY2(value.at(0) != ' ', where);
        // From 33 to 126 the value begins with the character itself; a letter or digit stands
        // alone, padded with 28 blanks, while any other character is followed by " (" and its
        // name.
        if (code > 32 && code < 127) {
            QVERIFY2(value.at(0) == char(code), where);
            if (QChar::isLetterOrNumber(uint(code)))
                QVERIFY2(value.mid(1) == QByteArray(28, ' '), where);
            else
                QVERIFY2(value.mid(1, 2) == " (", where);
        }
    }
}

void TestAsciiTable::paneHoldsTable()
{
    Form form;
    QVERIFY(form.textBrowser->isReadOnly());
    const QStringList lines = paneLines(form);
    // Each pane line is 76 characters, one fewer than its resource line, so the trailing '\r'
    // never reaches the pane.
    QCOMPARE(lines.size(), 128);
    for (const QString &line : lines)
        QVERIFY2(line.size() == 76, qPrintable(QLatin1Char('[') + line + QLatin1Char(']')));
}

void TestAsciiTable::paneLine_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("line");

    // Dec, hex, octal, binary, caret form, value filled to 29 characters.
    QTest::newRow("first") << 0 << "   000       000      000     00000000    ^@   NUL (Null character)         ";
    // "DC3 (Device control 3) (XOFF)" is exactly 29 characters, whereas the row for 23 shows a
    // longer name cut off at 29.
    QTest::newRow("value fills the field")
        << 19 << "   019       013      023     00010011    ^S   DC3 (Device control 3) (XOFF)";
    QTest::newRow("value cut") << 23 << "   023       017      027     00010111    ^W   ETB (End of transmission bloc";
    QTest::newRow("bar, not backslash")
        << 28 << "   028       01C      034     00011100    ^|   FS (File separator)          ";
    QTest::newRow("minus, not underscore")
        << 31 << "   031       01F      037     00011111    ^-   US (Unit Separator)          ";
    QTest::newRow("printable fills the field")
        << 41 << "   041       029      051     00101001         ) (Right/closing parenthesis)";
    QTest::newRow("letter alone") << 97
                                  << "   097       061      141     01100001         a                            ";
    QTest::newRow("last, no caret form")
        << 127 << "   127       07F      177     01111111         DEL (Delete)                 ";
}

void TestAsciiTable::paneLine()
{
    QFETCH(int, code);
    QFETCH(QString, line);
    Form form;
    const QStringList lines = paneLines(form);
    // Fails here when the pane is short, rather than letting at() read past the end.
    QVERIFY(code < lines.size());
    QCOMPARE(lines.at(code), line);
}

void TestAsciiTable::windowIsFixed()
{
    Form form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.size(), QSize(510, 400));
    QCOMPARE(form.minimumSize(), QSize(510, 400));
    QCOMPARE(form.maximumSize(), QSize(510, 400));
    QCOMPARE(form.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    QCOMPARE(form.sizePolicy().verticalPolicy(), QSizePolicy::Fixed);

    // Both a larger and a smaller request are ignored, because the minimum and the maximum are
    // both 510×400.
    for (const QSize &asked : {QSize(700, 600), QSize(200, 100)}) {
        form.resize(asked);
        QCOMPARE(form.size(), QSize(510, 400));
    }
    QCOMPARE(form.windowTitle(), QStringLiteral("ASCII Conversion Table"));
    QVERIFY(!form.windowIcon().isNull());
    QVERIFY(!form.pushButton->icon().isNull());
    QVERIFY(form.pushButton->autoDefault());
}

void TestAsciiTable::captions_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QRect>("geometry");

    QTest::newRow("close") << "pushButton"
                           << "Close" << QRect(425, 10, 75, 26);
    QTest::newRow("dec") << "label"
                         << "Dec" << QRect(23, 20, 21, 16);
    QTest::newRow("hex") << "label_2"
                         << "Hex" << QRect(67, 20, 21, 16);
    QTest::newRow("octal") << "label_3"
                           << "Octal" << QRect(100, 20, 41, 16);
    QTest::newRow("binary") << "label_4"
                            << "Binary" << QRect(150, 20, 41, 16);
    QTest::newRow("code") << "label_5"
                          << "Code" << QRect(200, 20, 31, 16);
    QTest::newRow("value") << "label_6"
                           << "Value" << QRect(250, 20, 41, 16);
    QTest::newRow("pane") << "textBrowser" << QString() << QRect(10, 40, 491, 351);
}

void TestAsciiTable::captions()
{
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QRect, geometry);
    Form form;
    // The widgets must be direct children of the form, not widgets nested inside a container.
    auto *child = form.findChild<QWidget *>(name, Qt::FindDirectChildrenOnly);
    QVERIFY(child);
    QCOMPARE(child->geometry(), geometry);
    // The pane row has a null caption, so only its geometry is checked.
    if (caption.isNull())
        return;
    // Reading the text through the property system covers the button and the labels with one
    // check.
    const QVariant text = child->property("text");
    QCOMPARE(text.toString(), caption);
}

// Without its text the window still opens, empty and silent.
void TestAsciiTable::missingResource()
{
    ModalCatcher catcher;
    // Unregisters the halvecroft collection, so the Form below is built with no table file.
    Q_CLEANUP_RESOURCE(halvecroft);
    // Put the collection back however the case ends, for the cases after it.
    const auto restore = qScopeGuard([] { Q_INIT_RESOURCE(halvecroft); });
    QVERIFY(!QFile::exists(QStringLiteral(":asciitable.txt")));

    Form form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QVERIFY(form.textBrowser->toPlainText().isEmpty());
    QCOMPARE(form.pushButton->text(), QStringLiteral("Close"));
    form.pushButton->click();
    QVERIFY(!form.isVisible());
    // No boxes at all shows that the missing file is handled without any message to the user.
    QCOMPARE(catcher.count(), 0);
}

// Each use opens one more window; the main window's close reaches only the last.
void TestAsciiTable::eachUseOpensWindow()
{
    ModalCatcher catcher;
    MainWindow w;
    MainWindowProbe probe(w);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    // QPointer reads null if a window is deleted, so the checks after the close are never left
    // holding a dangling pointer.
    QList<QPointer<Form>> opened;
    for (int i = 0; i < 3; ++i) {
        w.actionASCII_Table->trigger();
        QVERIFY(probe.asciiOpen());
        QVERIFY(probe.asciiWindow());
        // Each trigger stores a new Form in asciiWindow instead of reusing the old one.
        QVERIFY(!opened.contains(probe.asciiWindow()));
        opened << probe.asciiWindow();
    }
    QCOMPARE(tableWindows().size(), 3);
    for (Form *form : qAsConst(opened)) {
        QVERIFY(form->isVisible());
        QVERIFY(form->isWindow());
        QVERIFY(!form->parent());
        QCOMPARE(paneLines(*form).size(), 128);
    }

    QVERIFY(w.close());
    QVERIFY(!w.isVisible());
    // The first two stay alive and visible; only the third, the one asciiWindow points at, is
    // hidden.
    QVERIFY(opened.at(0) && opened.at(0)->isVisible());
    QVERIFY(opened.at(1) && opened.at(1)->isVisible());
    QVERIFY(opened.at(2) && !opened.at(2)->isVisible());
    QVERIFY2(catcher.count() == 0, qPrintable(catcher.texts().join(QLatin1Char('\n'))));
}

// Close touches its own window only; the main window's later close is a no-op on it.
void TestAsciiTable::closeButtonFirst()
{
    ModalCatcher catcher;
    MainWindow w;
    MainWindowProbe probe(w);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.actionASCII_Table->trigger();
    const QPointer<Form> older = probe.asciiWindow();
    w.actionASCII_Table->trigger();
    const QPointer<Form> last = probe.asciiWindow();
    QVERIFY(older && last && older != last);

    // A real click on Close hides only its own Form; the older one and the main window stay
    // visible.
    QTest::mouseClick(last->pushButton, Qt::LeftButton);
    QVERIFY(!last->isVisible());
    QVERIFY(older->isVisible());
    QVERIFY(w.isVisible());

    QVERIFY(w.close());
    // Lets any deferred deletion run, so the QPointer check below would catch a deleteLater on the
    // last Form.
    QCoreApplication::processEvents();
    QVERIFY(last); // hidden, not deleted
    QVERIFY(!last->isVisible());
    QVERIFY(older && older->isVisible());
    // asciiWindow still points at the hidden Form, so the main window's close acted on a window
    // that was already hidden.
    QCOMPARE(probe.asciiWindow(), last.data());
    QVERIFY2(catcher.count() == 0, qPrintable(catcher.texts().join(QLatin1Char('\n'))));
}

// Builds main with a QApplication and runs the cases through the handler that fails a case on any
// connection warning.
HALVECROFT_TEST_MAIN(TestAsciiTable)
#include "tst_asciitable.moc"
