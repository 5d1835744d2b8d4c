#include "mainwindow.h"
#include "mainwindowprobe.h"
#include "modalcatcher.h"
#include "testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopedPointer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>
#include <QtTest>

#include <cstdio>
#include <memory>

namespace {

const char fullShape[] =
    "CREATE TABLE settings (`ip` varchar(20) default NULL,`port` varchar(10) default NULL,"
    "`user` varchar(100) default NULL,`pass` varchar(100) default NULL, `send1` varchar(200) default NULL,"
    "`send2` varchar(200) default NULL, `send3` varchar(200) default NULL,`send4` varchar(200) default NULL,"
    " `ar` varchar(1) default NULL,`ard` varchar(6) default NULL, `hx` varchar(1) default NULL,"
    "`cl1` varchar(2) default NULL, `cl2` varchar(2) default NULL,`cl3` varchar(2) default NULL,"
    " `cl4` varchar(2) default NULL,`id` smallint(1) NOT NULL, PRIMARY KEY  (`id`) )";

const QStringList columns = {
    "ip", "port", "user", "pass", "send1", "send2", "send3", "send4",
    "ar", "ard",  "hx",   "cl1",  "cl2",   "cl3",   "cl4",   "id",
};

// A connection of the test's own, beside the window's default one.
class Fixture
{
public:
    Fixture()
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name());
        db.setDatabaseName(TestSupport::settingsPath());
        if (!db.open())
            qFatal("fixture: %s", qPrintable(db.lastError().text()));
    }
    ~Fixture() { QSqlDatabase::removeDatabase(name()); }

    static QString name() { return QStringLiteral("fixture"); }

    // False on failure, with the reason in error(): callers check it with
    // QVERIFY2, so the failing statement fails its own case.
    [[nodiscard]] bool exec(const QString &statement, const QVariantList &values = {})
    {
        QSqlQuery query(QSqlDatabase::database(name()));
        bool done = query.prepare(statement);
        if (done) {
            for (int i = 0; i < values.size(); ++i)
                query.bindValue(i, values.at(i));
            done = query.exec();
        }
        lastError = done ? QByteArray() : query.lastError().text().toUtf8();
        return done;
    }
    const char *error() const { return lastError.constData(); }

    // One row of `typeof(column)` / value pairs, or an empty map when there is none.
    QVariantMap row(const QString &where = QStringLiteral("id=1"))
    {
        QStringList selected;
        for (const QString &column : columns)
            selected << column << QStringLiteral("typeof(%1)").arg(column);
        QSqlQuery query(QSqlDatabase::database(name()));
        query.exec(QStringLiteral("SELECT %1 FROM settings WHERE %2").arg(selected.join(','), where));
        QVariantMap result;
        if (!query.next())
            return result;
        for (int i = 0; i < columns.size(); ++i) {
            result[columns.at(i)] = query.value(2 * i);
            result[columns.at(i) + QStringLiteral(":type")] = query.value(2 * i + 1);
        }
        return result;
    }

    // Every row that matches, one line each with its rowid, in rowid order.
    QStringList dump(const QString &where)
    {
        QStringList quoted = {QStringLiteral("rowid")};
        for (const QString &column : columns)
            quoted << QStringLiteral("quote(%1)").arg(column);
        QSqlQuery query(QSqlDatabase::database(name()));
        query.exec(
            QStringLiteral("SELECT %1 FROM settings WHERE %2 ORDER BY rowid").arg(quoted.join("||' '||"), where));
        QStringList rows;
        while (query.next())
            rows << query.value(0).toString();
        return rows;
    }

    int count()
    {
        QSqlQuery query(QSqlDatabase::database(name()));
        query.exec(QStringLiteral("SELECT count(*) FROM settings"));
        return query.next() ? query.value(0).toInt() : -1;
    }

    // A full row with the given columns overriding plain defaults.
    [[nodiscard]] bool insertRow(const QVariantMap &values)
    {
        QVariantMap row = {
            {"ip", "10.0.0.1"}, {"port", "2000"}, {"user", ""},  {"pass", ""}, {"send1", ""}, {"send2", ""},
            {"send3", ""},      {"send4", ""},    {"ar", 48},    {"ard", 0},   {"hx", 48},    {"cl1", "OO"},
            {"cl2", "OO"},      {"cl3", "OO"},    {"cl4", "OO"}, {"id", 1},
        };
        for (auto it = values.begin(); it != values.end(); ++it)
            row[it.key()] = it.value();
        QVariantList bound;
        for (const QString &column : columns)
            bound << row.value(column);
        QStringList placeholders;
        for (int i = 0; i < columns.size(); ++i)
            placeholders << QStringLiteral("?");
        return exec(
            QStringLiteral("INSERT INTO settings (%1) VALUES (%2)").arg(columns.join(','), placeholders.join(',')),
            bound);
    }

private:
    QByteArray lastError;
};

QVariant nullText()
{
    return QVariant(QVariant::String);
}

// Holds the file under a transaction of a second connection, as another
// process would. EXCLUSIVE bars every statement of the window's connection,
// which then fails with "database is locked" after the driver's 5 s busy
// wait; IMMEDIATE bars writing only; DEFERRED, followed by a read, holds a
// read transaction.
class Locker
{
public:
    explicit Locker(const char *mode)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name());
        db.setDatabaseName(TestSupport::settingsPath());
        QSqlQuery begin(db);
        if (!db.open() || !begin.exec(QStringLiteral("BEGIN ") + QLatin1String(mode)))
            qFatal("locker: %s", qPrintable(begin.lastError().text()));
        if (qstrcmp(mode, "DEFERRED") == 0 && !begin.exec(QStringLiteral("SELECT count(*) FROM settings")))
            qFatal("locker: %s", qPrintable(begin.lastError().text()));
    }
    ~Locker()
    {
        {
            QSqlDatabase db = QSqlDatabase::database(name());
            QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
            db.close();
        }
        QSqlDatabase::removeDatabase(name());
    }

    static QString name() { return QStringLiteral("locker"); }
};

// What lies at the file's path: its bytes, or a directory's entries.
QByteArray fileBytes()
{
    const QFileInfo info(TestSupport::settingsPath());
    if (info.isDir())
        return "directory: "
            + QDir(TestSupport::settingsPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(',').toUtf8();
    QFile file(TestSupport::settingsPath());
    if (!file.open(QIODevice::ReadOnly))
        return "no file";
    return file.readAll();
}

void writeGarbage()
{
    QFile file(TestSupport::settingsPath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(TestSupport::settingsPath()));
    file.write(QByteArray(4096, '\x5a'));
}

// One box as "icon | title | text", C(ritical) or W(arning).
QString boxLine(const BoxRecord &box)
{
    const QString icon = box.icon == QMessageBox::Critical ? QStringLiteral("C")
        : box.icon == QMessageBox::Warning                 ? QStringLiteral("W")
                                                           : QStringLiteral("?");
    return icon + QStringLiteral(" | ") + box.title + QStringLiteral(" | ") + box.text;
}

QString saveBox(const QString &text)
{
    return QStringLiteral("C | Halvecroft - Settings Save Error | \n") + text;
}

// The save box of a close that writes nothing, because the row was not read.
QString notSavedBox(const QString &reason)
{
    return saveBox(QStringLiteral("The settings were not saved: they could not be read at start-up, "
                                  "and saving the form would overwrite the stored settings.\n\nReported error:\n")
                   + reason);
}

// The save box of a close after the file could not be opened: nothing was stored.
QString notOpenedBox(const QString &reason)
{
    return saveBox(QStringLiteral("The settings file could not be opened, so nothing was saved.\n\nReported error:\n")
                   + reason);
}

// The folder the window keeps its file in.
QString settingsFolder()
{
    return QCoreApplication::applicationDirPath();
}

// Whether a new file can be made in the settings folder; root can, whatever
// the folder's permissions say.
bool settingsFolderWritable()
{
    QFile probe(settingsFolder() + QStringLiteral("/write-probe"));
    if (!probe.open(QIODevice::WriteOnly))
        return false;
    probe.remove();
    return true;
}

// A whole form, for the cases that check what a close stores.
struct FormValues
{
    QString ip;
    int port;
    QString user;
    QString pass;
    QString send[4];
    bool autoRespond;
    int delay;
    bool hex;
    bool cr[4];
    bool lf[4];
};

const FormValues storedForms[] = {
    {"host.example",
     65535,
     "al ice",
     "secret",
     {"one %0d", "007", "d\u00e9j\u00e0 \u20ac", "four"},
     true,
     999999,
     true,
     {true, false, true, false},
     {false, true, true, false}},
    {"", 0, "", "", {"", "", "", ""}, false, 0, false, {false, false, false, false}, {false, false, false, false}},
};

// The other console of a seed race, played by this program started again with
// this option: in a fresh folder it makes the table, then holds its row's
// insert uncommitted for a second, and says on stdout when it holds the lock.
const char holdSeedOption[] = "--hold-seed-row";
const QVariantMap otherConsoleRow = {
    {"ip", "10.7.7.7"},      {"port", "4747"}, {"user", "other user"}, {"send1", "other one"}, {"send2", "other two"},
    {"send4", "other four"}, {"hx", 49},       {"ard", 250},           {"cl1", "IO"},          {"cl3", "OI"},
};

int holdSeedRow(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    Fixture file;
    if (!file.exec(fullShape) || !file.exec("BEGIN IMMEDIATE") || !file.insertRow(otherConsoleRow)) {
        std::fprintf(stderr, "%s\n", file.error());
        return 1;
    }
    std::fputs("holding\n", stdout);
    std::fflush(stdout);
    // Well inside the window's 5 s busy wait, which its insert then waits out.
    QThread::msleep(1000);
    if (!file.exec("COMMIT")) {
        std::fprintf(stderr, "%s\n", file.error());
        return 1;
    }
    return 0;
}

} // namespace

class TestSettings : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void firstStartSeedsTheFile();
    void roundTrip();
    void decoding_data();
    void decoding();
    void storedFormat_data();
    void storedFormat();
    void twoConsolesShareTheFile();
    void otherConsoleSeedsFirst();
    void startAndClose_data();
    void startAndClose();

private:
    MainWindow *start();
    void closeWindow();
    void verifyBox(int index, QMessageBox::Icon icon, const QString &title, const QString &text);
    void verifyStartValues();
    void prepareFile(const QString &setup);

    QScopedPointer<ModalCatcher> catcher;
    QScopedPointer<MainWindow> window;
    QFileDevice::Permissions folderPermissions;
};

void TestSettings::init()
{
    folderPermissions = QFileInfo(settingsFolder()).permissions();
    TestSupport::removeSettings();
    catcher.reset(new ModalCatcher);
}

void TestSettings::cleanup()
{
    window.reset();
    catcher.reset();
    // The window's connection is the default one; each case starts without it.
    TestSupport::dropWindowConnection();
    QFile::setPermissions(settingsFolder(), folderPermissions);
}

MainWindow *TestSettings::start()
{
    window.reset(new MainWindow);
    return window.data();
}

// Closes and destroys the window, dropping its connection, as a process exit would.
void TestSettings::closeWindow()
{
    window->close();
    window.reset();
    TestSupport::dropWindowConnection();
}

void TestSettings::verifyBox(int index, QMessageBox::Icon icon, const QString &title, const QString &text)
{
    QVERIFY2(catcher->count() > index, qPrintable(catcher->texts().join(" || ")));
    const BoxRecord &box = catcher->boxes().at(index);
    QCOMPARE(box.icon, icon);
    QCOMPARE(box.title, title);
    QCOMPARE(box.text, text);
    QCOMPARE(box.standardButtons, QMessageBox::StandardButtons(QMessageBox::Ok));
}

// The form as the constructor leaves it when no settings were read.
void TestSettings::verifyStartValues()
{
    QCOMPARE(window->lineEdit->text(), QString("127.0.0.1"));
    QCOMPARE(window->spinBox->value(), 9401);
    QCOMPARE(window->lineEdit_2->text(), QString());
    QVERIFY(!window->checkBox->isChecked());
    QVERIFY(!MainWindowProbe(*window).autoRespond());
    QVERIFY(!window->pushButton_7->isEnabled());
}

void TestSettings::firstStartSeedsTheFile()
{
    MainWindow *w = start();
    QCOMPARE(catcher->texts(), QStringList());
    QVERIFY(QFileInfo(TestSupport::settingsPath()).isFile());

    QCOMPARE(w->lineEdit->text(), QString("127.0.0.1"));
    QCOMPARE(w->spinBox->value(), 2000);
    QCOMPARE(w->lineEdit_2->text(), QString("Hello World"));
    for (QLineEdit *field : {w->lineEdit_3, w->lineEdit_4, w->lineEdit_5, w->lineEdit_6, w->lineEdit_7})
        QCOMPARE(field->text(), QString());
    QCOMPARE(w->spinBox_2->value(), 0);
    for (QCheckBox *box : w->findChildren<QCheckBox *>())
        QVERIFY2(!box->isChecked(), qPrintable(box->objectName()));

    MainWindowProbe probe(*w);
    QVERIFY(probe.dbOpen());
    QVERIFY(probe.openDatabase()); // a second call leaves the open connection alone
    QCOMPARE(catcher->count(), 0);

    QSqlQuery journal(probe.settingsDb());
    QVERIFY(journal.exec("PRAGMA journal_mode") && journal.next());
    QCOMPARE(journal.value(0).toString(), QString("off"));

    Fixture file;
    QSqlQuery schema(QSqlDatabase::database(Fixture::name()));
    QVERIFY(schema.exec("SELECT sql FROM sqlite_master WHERE name='settings'") && schema.next());
    QCOMPARE(schema.value(0).toString(), QString(fullShape));
    QCOMPARE(file.count(), 1);
    const QVariantMap row = file.row();
    QCOMPARE(row["id"].toInt(), 1);
    QCOMPARE(row["ip"].toString(), QString("127.0.0.1"));
    QCOMPARE(row["port"].toString(), QString("2000"));
    QCOMPARE(row["send1"].toString(), QString("Hello World"));
    QCOMPARE(row["pass:type"].toString(), QString("text"));
    QCOMPARE(row["ar"].toString(), QString("0"));
    QCOMPARE(row["cl4"].toString(), QString("0"));
}

void TestSettings::roundTrip()
{
    MainWindow *w = start();
    QCOMPARE(catcher->count(), 0);
    w->lineEdit->setText("example.net");
    w->spinBox->setValue(65535);
    w->lineEdit_3->setText("alice");
    w->lineEdit_4->setText("secret");
    w->lineEdit_2->setText("one %0d");
    w->lineEdit_5->setText("two");
    w->lineEdit_6->setText("three");
    w->lineEdit_7->setText("four");
    w->checkBox->setChecked(true);
    w->spinBox_2->setValue(999999);
    w->checkBox_2->setChecked(false);
    w->checkBox_11->setChecked(true);
    // Each line gets its own pattern, so a swapped box or column shows.
    const struct
    {
        QCheckBox *cr;
        QCheckBox *lf;
        bool crOn;
        bool lfOn;
    } lines[] = {
        {w->checkBox_3, w->checkBox_4, true, false},
        {w->checkBox_6, w->checkBox_5, false, true},
        {w->checkBox_8, w->checkBox_7, true, true},
        {w->checkBox_10, w->checkBox_9, false, false},
    };
    for (const auto &line : lines) {
        line.cr->setChecked(line.crOn);
        line.lf->setChecked(line.lfOn);
    }
    closeWindow();
    QCOMPARE(catcher->texts(), QStringList());

    {
        Fixture file;
        QCOMPARE(file.count(), 1);
        const QVariantMap row = file.row();
        const QVariantMap expected = {
            {"ip", "example.net"}, {"port", "65535"}, {"user", "alice"},  {"pass", ""},
            {"send1", "one %0d"},  {"send2", "two"},  {"send3", "three"}, {"send4", "four"},
            {"ar", "49"},          {"ard", "999999"}, {"hx", "48"},       {"cl1", "IO"},
            {"cl2", "OI"},         {"cl3", "II"},     {"cl4", "OO"},      {"id", "1"},
        };
        for (const QString &column : columns)
            QCOMPARE(row[column].toString() + " " + column, expected[column].toString() + " " + column);
        QCOMPARE(row["pass:type"].toString(), QString("text"));
        // A password that reached the file by other means still comes back into the field.
        QVERIFY2(file.exec("UPDATE settings SET pass='stored'"), file.error());
    }

    w = start();
    QCOMPARE(catcher->texts(), QStringList());
    QCOMPARE(w->lineEdit->text(), QString("example.net"));
    QCOMPARE(w->spinBox->value(), 65535);
    QCOMPARE(w->lineEdit_3->text(), QString("alice"));
    QCOMPARE(w->lineEdit_4->text(), QString("stored"));
    QCOMPARE(w->lineEdit_2->text(), QString("one %0d"));
    QCOMPARE(w->lineEdit_5->text(), QString("two"));
    QCOMPARE(w->lineEdit_6->text(), QString("three"));
    QCOMPARE(w->lineEdit_7->text(), QString("four"));
    QVERIFY(w->checkBox->isChecked());
    QVERIFY(MainWindowProbe(*w).autoRespond());
    QCOMPARE(w->spinBox_2->value(), 999999);
    QVERIFY(!w->checkBox_2->isChecked());
    QVERIFY(!w->checkBox_11->isChecked());
    // The first window's boxes are gone; the same object names lead to the new ones.
    const QCheckBox *cr[] = {w->checkBox_3, w->checkBox_6, w->checkBox_8, w->checkBox_10};
    const QCheckBox *lf[] = {w->checkBox_4, w->checkBox_5, w->checkBox_7, w->checkBox_9};
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(cr[i]->isChecked(), lines[i].crOn);
        QCOMPARE(lf[i]->isChecked(), lines[i].lfOn);
    }
}

void TestSettings::decoding_data()
{
    QTest::addColumn<QVariant>("ar");
    QTest::addColumn<QVariant>("hx");
    QTest::addColumn<QVariant>("cl");
    QTest::addColumn<QVariant>("port");
    QTest::addColumn<bool>("switchOn");
    QTest::addColumn<bool>("crOn");
    QTest::addColumn<bool>("lfOn");
    QTest::addColumn<int>("portShown");

    QTest::newRow("49, II") << QVariant(49) << QVariant(49) << QVariant("II") << QVariant(2000) << true << true << true
                            << 2000;
    QTest::newRow("text 49, I") << QVariant("49") << QVariant("49") << QVariant("I") << QVariant("80") << true << true
                                << false << 80;
    QTest::newRow("48, OI") << QVariant(48) << QVariant(48) << QVariant("OI") << QVariant("0") << false << false << true
                            << 0;
    QTest::newRow("1, lower-case i") << QVariant(1) << QVariant(1) << QVariant("i") << QVariant("no number") << false
                                     << false << false << 0;
    QTest::newRow("text 1, empty") << QVariant("1") << QVariant("1") << QVariant("") << QVariant("") << false << false
                                   << false << 0;
    QTest::newRow("seed zeros") << QVariant(0) << QVariant(0) << QVariant(0) << QVariant("65535") << false << false
                                << false << 65535;
    QTest::newRow("above the port range")
        << QVariant("") << QVariant("") << QVariant("IIO") << QVariant("70000") << false << true << true << 65535;
    QTest::newRow("NULL") << nullText() << nullText() << nullText() << nullText() << false << false << false << 0;
}

void TestSettings::decoding()
{
    QFETCH(QVariant, ar);
    QFETCH(QVariant, hx);
    QFETCH(QVariant, cl);
    QFETCH(QVariant, port);
    QFETCH(bool, switchOn);
    QFETCH(bool, crOn);
    QFETCH(bool, lfOn);
    QFETCH(int, portShown);

    {
        Fixture file;
        QVERIFY2(file.exec(fullShape), file.error());
        QVERIFY2(file.insertRow(
                     {{"ar", ar}, {"hx", hx}, {"port", port}, {"cl1", cl}, {"cl2", cl}, {"cl3", cl}, {"cl4", cl}}),
                 file.error());
    }

    MainWindow *w = start();
    QCOMPARE(catcher->texts(), QStringList());
    QCOMPARE(w->checkBox->isChecked(), switchOn);
    QCOMPARE(MainWindowProbe(*w).autoRespond(), switchOn);
    QCOMPARE(w->checkBox_2->isChecked(), switchOn);
    QCOMPARE(w->spinBox->value(), portShown);
    for (QCheckBox *box : {w->checkBox_3, w->checkBox_6, w->checkBox_8, w->checkBox_10})
        QCOMPARE(box->isChecked(), crOn);
    for (QCheckBox *box : {w->checkBox_4, w->checkBox_5, w->checkBox_7, w->checkBox_9})
        QCOMPARE(box->isChecked(), lfOn);
}

void TestSettings::storedFormat_data()
{
    QTest::addColumn<int>("form"); // in storedForms
    QTest::addColumn<QStringList>("stored"); // column, typeof(), quote()

    QTest::newRow("every field typed") << 0
                                       << QStringList{
                                              "ip text 'host.example'",
                                              "port text '65535'",
                                              "user text 'al ice'",
                                              "pass text ''",
                                              "send1 text 'one %0d'",
                                              "send2 text '007'",
                                              "send3 text 'd\u00e9j\u00e0 \u20ac'",
                                              "send4 text 'four'",
                                              "ar text '49'",
                                              "ard text '999999'",
                                              "hx text '49'",
                                              "cl1 text 'IO'",
                                              "cl2 text 'OI'",
                                              "cl3 text 'II'",
                                              "cl4 text 'OO'",
                                              "id integer 1",
                                          };
    QTest::newRow("every field cleared") << 1
                                         << QStringList{
                                                "ip text ''",    "port text '0'", "user text ''",  "pass text ''",
                                                "send1 text ''", "send2 text ''", "send3 text ''", "send4 text ''",
                                                "ar text '48'",  "ard text '0'",  "hx text '48'",  "cl1 text 'OO'",
                                                "cl2 text 'OO'", "cl3 text 'OO'", "cl4 text 'OO'", "id integer 1",
                                            };
}

// What a close stores, column by column, in the types that decide how the file
// compares and sorts: a bound integer in a varchar column is stored as text.
void TestSettings::storedFormat()
{
    QFETCH(int, form);
    QFETCH(QStringList, stored);

    const FormValues &values = storedForms[form];

    MainWindow *w = start();
    QCOMPARE(catcher->texts(), QStringList());
    w->lineEdit->setText(values.ip);
    w->spinBox->setValue(values.port);
    w->lineEdit_3->setText(values.user);
    w->lineEdit_4->setText(values.pass);
    QLineEdit *sendLines[] = {w->lineEdit_2, w->lineEdit_5, w->lineEdit_6, w->lineEdit_7};
    QCheckBox *crBoxes[] = {w->checkBox_3, w->checkBox_6, w->checkBox_8, w->checkBox_10};
    QCheckBox *lfBoxes[] = {w->checkBox_4, w->checkBox_5, w->checkBox_7, w->checkBox_9};
    for (int i = 0; i < 4; ++i) {
        sendLines[i]->setText(values.send[i]);
        crBoxes[i]->setChecked(values.cr[i]);
        lfBoxes[i]->setChecked(values.lf[i]);
    }
    w->checkBox->setChecked(values.autoRespond);
    w->spinBox_2->setValue(values.delay);
    w->checkBox_2->setChecked(values.hex);
    closeWindow();
    QCOMPARE(catcher->texts(), QStringList());

    Fixture file;
    QStringList selected;
    for (const QString &column : columns)
        selected << QStringLiteral("'%1'||' '||typeof(%1)||' '||quote(%1)").arg(column);
    QSqlQuery dump(QSqlDatabase::database(Fixture::name()));
    QVERIFY2(dump.exec(QStringLiteral("SELECT %1 FROM settings").arg(selected.join(','))),
             qPrintable(dump.lastError().text()));
    QVERIFY(dump.next());
    QStringList row;
    for (int i = 0; i < columns.size(); ++i)
        row << dump.value(i).toString();
    QVERIFY(!dump.next());
    QCOMPARE(row, stored);
}

// Two consoles started from one folder: each reads at start and writes at
// close, and the one closed last decides what the file holds.
void TestSettings::twoConsolesShareTheFile()
{
    MainWindow *w = start();
    QCOMPARE(catcher->texts(), QStringList());

    Fixture other; // the other console's connection, open all along
    {
        // The other console closes first, while this one runs.
        QVERIFY2(other.exec("BEGIN IMMEDIATE"), other.error());
        QVERIFY2(other.exec("UPDATE settings SET send2='other', port='3001' WHERE id=1"), other.error());
        QVERIFY2(other.exec("COMMIT"), other.error());
        const QVariantMap row = other.row();
        QCOMPARE(row["send2"].toString(), QString("other"));
    }

    // This one closes next, with the other's connection still open: its form wins.
    w->lineEdit_2->setText("typed");
    w->spinBox->setValue(5151);
    closeWindow();
    QCOMPARE(catcher->texts(), QStringList());
    QVariantMap row = other.row();
    QCOMPARE(row["send1"].toString(), QString("typed"));
    QCOMPARE(row["port"].toString(), QString("5151"));
    QCOMPARE(row["send2"].toString(), QString(""));

    // And a console started later reads what the last close stored.
    w = start();
    QCOMPARE(catcher->texts(), QStringList());
    QCOMPARE(w->lineEdit_2->text(), QString("typed"));
    QVERIFY2(other.exec("UPDATE settings SET send2='after' WHERE id=1"), other.error());
    QCOMPARE(other.row()["send2"].toString(), QString("after"));
}

// Two consoles started at once in a fresh folder: the other's row appears
// between this one's count of the rows and its own seed, whose insert then
// fails on the id. This one reads and saves that row as if it had been there.
void TestSettings::otherConsoleSeedsFirst()
{
    QProcess other;
    other.start(QCoreApplication::applicationFilePath(), {QString(holdSeedOption)});
    QVERIFY2(other.waitForStarted(), qPrintable(other.errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(other.canReadLine() || other.state() == QProcess::NotRunning, 10000);
    QVERIFY2(other.readLine() == "holding\n", other.readAllStandardError().constData());

    MainWindow *w = start();
    QVERIFY2(catcher->texts().isEmpty(), qPrintable(catcher->texts().join(" || ")));
    QVERIFY(MainWindowProbe(*w).dbOpen());
    QVERIFY2(other.waitForFinished(10000), "the other console did not end");
    QVERIFY2(other.exitCode() == 0, other.readAllStandardError().constData());

    QCOMPARE(w->lineEdit->text(), QString("10.7.7.7"));
    QCOMPARE(w->spinBox->value(), 4747);
    QCOMPARE(w->lineEdit_3->text(), QString("other user"));
    QCOMPARE(w->lineEdit_2->text(), QString("other one"));
    QCOMPARE(w->lineEdit_5->text(), QString("other two"));
    QCOMPARE(w->lineEdit_7->text(), QString("other four"));
    QCOMPARE(w->spinBox_2->value(), 250);
    QVERIFY(w->checkBox_2->isChecked());
    QVERIFY(w->checkBox_3->isChecked());
    QVERIFY(!w->checkBox_4->isChecked());
    QVERIFY(!w->checkBox_8->isChecked());
    QVERIFY(w->checkBox_7->isChecked());

    w->lineEdit_2->setText("typed");
    closeWindow();
    QCOMPARE(catcher->texts(), QStringList());
    Fixture file;
    QCOMPARE(file.count(), 1);
    const QVariantMap row = file.row();
    QCOMPARE(row["send1"].toString(), QString("typed"));
    QCOMPARE(row["send2"].toString(), QString("other two"));
    QCOMPARE(row["port"].toString(), QString("4747"));
}

// The file as each case of startAndClose finds it at start.
void TestSettings::prepareFile(const QString &setup)
{
    if (setup == QLatin1String("no file"))
        return;
    if (setup == QLatin1String("directory")) {
        QVERIFY(QDir().mkpath(TestSupport::settingsPath()));
        return;
    }
    if (setup == QLatin1String("unwritable folder")) {
        QVERIFY(QFile::setPermissions(settingsFolder(),
                                      QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                                          | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther));
        return;
    }
    if (setup == QLatin1String("garbage")) {
        writeGarbage();
        return;
    }
    Fixture file;
    if (setup == QLatin1String("other shape")) {
        QVERIFY2(file.exec("CREATE TABLE settings (id smallint, note text)"), file.error());
        QVERIFY2(file.exec("INSERT INTO settings VALUES (1, 'kept')"), file.error());
    } else if (setup == QLatin1String("failing seed")) {
        QString shape(fullShape);
        shape.replace("`id` smallint(1)", "`extra` text NOT NULL,`id` smallint(1)");
        QVERIFY2(file.exec(shape), file.error());
    } else if (setup == QLatin1String("view on a dropped table")) {
        // The table statement finds a `settings`; the count is the first to fail.
        for (const char *statement :
             {"CREATE TABLE gone (id smallint)", "CREATE VIEW settings AS SELECT * FROM gone", "DROP TABLE gone"})
            QVERIFY2(file.exec(statement), file.error());
    } else {
        QVERIFY2(file.exec(fullShape), file.error());
        if (setup == QLatin1String("stored row after an id-2 row"))
            QVERIFY2(file.insertRow({{"id", 2}, {"port", "2222"}, {"send1", "the id-2 row"}}), file.error());
        const int id = setup == QLatin1String("row id 2") ? 2 : 1;
        QVERIFY2(file.insertRow({{"id", id}, {"port", "4242"}, {"send1", "S1"}}), file.error());
        // Another tool deleted the row and put it back: it lies past rowid 1.
        if (setup == QLatin1String("stored row at rowid 7"))
            QVERIFY2(file.exec("UPDATE settings SET rowid=7 WHERE id=1"), file.error());
        if (setup == QLatin1String("stored row, WAL"))
            QVERIFY2(file.exec("PRAGMA journal_mode = WAL"), file.error());
    }
}

// The start-up of each file, its boxes and what its close then does.
void TestSettings::startAndClose_data()
{
    QTest::addColumn<QString>("setup"); // the file as the window finds it
    QTest::addColumn<QString>("during"); // what befalls the file while the window is open
    QTest::addColumn<QStringList>("boxes"); // every box of the run, start and close, in order
    QTest::addColumn<bool>("dbOpen"); // the start-up opened the file to read it
    // The window's journal mode: "off" once every step ran, "delete" where a
    // step stopped before; empty: not looked at (no file, or one unreadable).
    QTest::addColumn<QString>("journal");
    QTest::addColumn<bool>("written"); // the close stores the form

    const QString lockedCreate = "database is locked Unable to execute statement";
    const QString noRowOne = "The file holds no settings row with id 1.";
    const QString openError =
        "Error opening database\nunable to open database file\n" + TestSupport::settingsPath() + "\n";
    const QString garbageCreate = "file is not a database Unable to execute statement\nQSQLITE";
    const QString noColumn = "no such column: ip Unable to execute statement";
    const QString seedError = "NOT NULL constraint failed: settings.extra Unable to fetch row ";
    const QString noTable = "no such table: main.gone Unable to execute statement";

    QTest::newRow("stored row, round trip") << "stored row"
                                            << "" << QStringList() << true << "off" << true;
    // The close writes the row that was read, wherever it lies in the table.
    QTest::newRow("id 1 stored at rowid 7") << "stored row at rowid 7"
                                            << "" << QStringList() << true << "off" << true;
    QTest::newRow("an id-2 row before the id-1 row") << "stored row after an id-2 row"
                                                     << "" << QStringList() << true << "off" << true;
    QTest::newRow("lock held at start, released before close")
        << "stored row"
        << "lock at start"
        << QStringList{"C | Halvecroft Error | Table 1 Creation Failed! \n\n" + lockedCreate + "\nQSQLITE",
                       notSavedBox(lockedCreate + "\nQSQLITE")}
        << false << "" << false;
    QTest::newRow("only a row with id 2")
        << "row id 2"
        << "" << QStringList{"W | Halvecroft - Data Error | Settings not read.\nD'OH!! \n\n", notSavedBox(noRowOne)}
        << true << "off" << false;
    QTest::newRow("garbage") << "garbage"
                             << ""
                             << QStringList{"C | Halvecroft Error | Table 1 Creation Failed! \n\n" + garbageCreate,
                                            notSavedBox(garbageCreate)}
                             << false << "" << false;
    QTest::newRow("table of the wrong shape")
        << "other shape"
        << ""
        << QStringList{"W | Halvecroft - Data Error | Settings not read.\nD'OH!! \n\n" + noColumn,
                       notSavedBox(noColumn)}
        << true << "off" << false;
    // Nothing is stored, so the close claims no settings it could overwrite.
    const QStringList notOpened{
        "C | Halvecroft Database Error | Could not connect to the database!\n\nReported error:\n" + openError,
        notOpenedBox(openError)};
    QTest::newRow("directory in place of the file") << "directory"
                                                    << "" << notOpened << false << "" << false;
    QTest::newRow("folder not writable, no file") << "unwritable folder"
                                                  << "" << notOpened << false << "" << false;
    // The table stays empty, so there is nothing to read: the failed insert's box is the only one at start.
    QTest::newRow("seed row not inserted")
        << "failing seed"
        << ""
        << QStringList{"C | Halvecroft Error | Table 1 Population Failed! \n\n" + seedError, notSavedBox(seedError)}
        << false << "delete" << false;
    QTest::newRow("rows not countable") << "view on a dropped table"
                                        << ""
                                        << QStringList{"W | Halvecroft - Data Error | Settings not read.\nD'OH!! \n\n"
                                                           + noTable,
                                                       notSavedBox(noTable)}
                                        << false << "delete" << false;
    // Another program reading a WAL file keeps the journal from being switched
    // off; reading and writing work all the same.
    QTest::newRow("WAL file read by another") << "stored row, WAL"
                                              << "reader" << QStringList() << true << "wal" << true;

    // Read at start, then the save itself fails: the box names the step that failed.
    QTest::newRow("read, then locked at close")
        << "stored row"
        << "lock at close" << QStringList{saveBox("database is locked Unable to fetch row")} << true << "off" << false;
    QTest::newRow("read, then the file turned to garbage")
        << "stored row"
        << "garbage" << QStringList{saveBox("file is not a database Unable to fetch row")} << true << "off" << false;
    // The update's prepare fails only where the window's own connection knows the
    // new shape: a prepare parses against the schema the connection has cached.
    QTest::newRow("read, then reshaped: the prepare fails")
        << "stored row"
        << "reshape" << QStringList{saveBox(noColumn)} << true << "off" << false;
    QTest::newRow("read, then the id-1 row deleted")
        << "stored row"
        << "delete row"
        << QStringList{saveBox("No settings row was changed: the file holds no settings row with id 1.")} << true
        << "off" << false;

    // The file at the path is no longer the one read: the close writes what the path holds now.
    QTest::newRow("read, then removed: a new file") << "stored row"
                                                    << "remove" << QStringList() << true << "off" << true;
    QTest::newRow("read, then replaced: the new file") << "stored row"
                                                       << "replace" << QStringList() << true << "off" << true;
    QTest::newRow("read, then a directory in its place")
        << "stored row"
        << "directory" << QStringList{saveBox(openError)} << true << "off" << false;
    QTest::newRow("not read, then removed: no new file")
        << "row id 2"
        << "remove"
        << QStringList{"W | Halvecroft - Data Error | Settings not read.\nD'OH!! \n\n", notSavedBox(noRowOne)} << true
        << "off" << false;
}

void TestSettings::startAndClose()
{
    QFETCH(QString, setup);
    QFETCH(QString, during);
    QFETCH(QStringList, boxes);
    QFETCH(bool, dbOpen);
    QFETCH(QString, journal);
    QFETCH(bool, written);

    prepareFile(setup);
    if (QTest::currentTestFailed())
        return;
    if (setup == QLatin1String("unwritable folder") && settingsFolderWritable())
        QSKIP("this user writes into the folder whatever its permissions say (root)");
    std::unique_ptr<Locker> lock;
    if (during == QLatin1String("lock at start"))
        lock = std::make_unique<Locker>("EXCLUSIVE");
    else if (during == QLatin1String("reader"))
        lock = std::make_unique<Locker>("DEFERRED");
    QByteArray before = fileBytes();

    MainWindow *w = start();
    MainWindowProbe probe(*w);
    QCOMPARE(probe.dbOpen(), dbOpen);
    if (!journal.isEmpty()) {
        QSqlQuery mode(probe.settingsDb());
        QVERIFY(mode.exec("PRAGMA journal_mode") && mode.next());
        QCOMPARE(mode.value(0).toString(), journal);
    }
    const bool read = w->spinBox->value() == 4242;
    QCOMPARE(read, setup.startsWith(QLatin1String("stored row")) && during != QLatin1String("lock at start"));
    if (!read)
        verifyStartValues();
    if (during == QLatin1String("lock at start"))
        lock.reset();

    if (during == QLatin1String("lock at close")) {
        lock = std::make_unique<Locker>("IMMEDIATE");
    } else if (during == QLatin1String("reshape")) {
        QSqlQuery reshape(probe.settingsDb());
        for (const char *statement : {"DROP TABLE settings", "CREATE TABLE settings (id smallint, note text)",
                                      "INSERT INTO settings VALUES (1, 'kept')"})
            QVERIFY2(reshape.exec(statement), qPrintable(reshape.lastError().text()));
    } else if (during == QLatin1String("delete row")) {
        Fixture file;
        QVERIFY2(file.exec("DELETE FROM settings WHERE id=1"), file.error());
    } else if (during == QLatin1String("garbage")) {
        writeGarbage();
    } else if (during == QLatin1String("remove") || during == QLatin1String("directory")) {
        QVERIFY(QFile::remove(TestSupport::settingsPath()));
        if (during == QLatin1String("directory"))
            QVERIFY(QDir().mkpath(TestSupport::settingsPath()));
    } else if (during == QLatin1String("replace")) {
        QVERIFY(QFile::remove(TestSupport::settingsPath()));
        Fixture file;
        QVERIFY2(file.exec(fullShape), file.error());
        QVERIFY2(file.insertRow({{"send1", "replacement"}, {"send2", "kept"}}), file.error());
    }
    if (!during.isEmpty() && during != QLatin1String("lock at start") && during != QLatin1String("reader"))
        before = fileBytes();
    QStringList others; // the rows besides the one read, which a close leaves as they are
    if (written && QFileInfo(TestSupport::settingsPath()).isFile())
        others = Fixture().dump("id IS NOT 1");

    // The form now differs from every stored row, so any write would show.
    w->lineEdit_2->setText("typed");
    w->spinBox->setValue(5151);
    closeWindow();
    lock.reset();

    QStringList shown;
    for (const BoxRecord &box : catcher->boxes()) {
        shown << boxLine(box);
        QCOMPARE(box.standardButtons, QMessageBox::StandardButtons(QMessageBox::Ok));
    }
    QCOMPARE(shown, boxes);

    if (!written) {
        QCOMPARE(fileBytes(), before);
        return;
    }
    QVERIFY(fileBytes() != before);
    Fixture file;
    QCOMPARE(file.dump("id IS NOT 1"), others);
    QCOMPARE(file.count(), others.size() + 1);
    const QVariantMap row = file.row();
    QCOMPARE(row["send1"].toString(), QString("typed"));
    QCOMPARE(row["port"].toString(), QString("5151"));
    // The form is written whole: a replacement's other columns give way too.
    QCOMPARE(row["send2"].toString(), QString(""));
    // A file made at close has the table a first start makes.
    QSqlQuery schema(QSqlDatabase::database(Fixture::name()));
    QVERIFY(schema.exec("SELECT sql FROM sqlite_master WHERE name='settings'") && schema.next());
    QCOMPARE(schema.value(0).toString(), QString(fullShape));
}

// HALVECROFT_TEST_MAIN, with the other console's part in front of it.
int main(int argc, char *argv[])
{
    if (argc == 2 && qstrcmp(argv[1], holdSeedOption) == 0)
        return holdSeedRow(argc, argv);
    TestSupport::provideRuntimeDir();
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestSettings tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return TestSupport::runFailingOnConnectionWarnings(&tc, argc, argv);
}
#include "tst_settings.moc"
