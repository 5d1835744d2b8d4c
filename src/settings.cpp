#include "mainwindow.h"
#include "systemcalls.h"

#include <QCheckBox>
#include <QMessageBox>
#include <QSqlError>
#include <QVariant>

namespace {

const char createStatement[] =
    "CREATE TABLE IF NOT EXISTS settings (`ip` varchar(20) default NULL,`port` varchar(10) default NULL,"
    "`user` varchar(100) default NULL,`pass` varchar(100) default NULL, `send1` varchar(200) default NULL,"
    "`send2` varchar(200) default NULL, `send3` varchar(200) default NULL,`send4` varchar(200) default NULL,"
    " `ar` varchar(1) default NULL,`ard` varchar(6) default NULL, `hx` varchar(1) default NULL,"
    "`cl1` varchar(2) default NULL, `cl2` varchar(2) default NULL,`cl3` varchar(2) default NULL,"
    " `cl4` varchar(2) default NULL,`id` smallint(1) NOT NULL, PRIMARY KEY  (`id`) )";

const char countStatement[] = "SELECT count(*) FROM settings";

const char seedStatement[] =
    "INSERT INTO settings (ip, port, user, pass, send1, send2, send3, send4, ar, ard, id, hx, cl1, cl2, cl3, cl4)"
    "values ('127.0.0.1', '2000', '', '', 'Hello World', '', '', '', 0, 0, 1, 0, 0, 0, 0, 0)";

const char rowOneCountStatement[] = "SELECT count(*) FROM settings WHERE id=1";

const char journalStatement[] = "PRAGMA journal_mode = OFF";

const char readStatement[] = "SELECT ip, port, user, pass, send1, send2, send3, send4, ar, ard, hx, cl1, cl2, cl3, cl4"
                             " FROM settings WHERE id=1";

const char updateStatement[] = " UPDATE settings SET ip=?, port=?, user=?, pass=?, send1=?, send2=?, send3=?, send4=?,"
                               " ar=?, ard=?, hx=?, cl1=?, cl2=?, cl3=?, cl4=? WHERE id=? ";

// The two switches are stored as the digits' character codes, 49 and 48, not as 1 and 0.
const int switchOn = '1';
const int switchOff = '0';

int switchCode(const QCheckBox *box)
{
    return box->isChecked() ? switchOn : switchOff;
}

QChar lineEndCode(const QCheckBox *box)
{
    return box->isChecked() ? QLatin1Char('I') : QLatin1Char('O');
}

bool lineEndTicked(const QString &code, int position)
{
    return position < code.size() && code.at(position) == QLatin1Char('I');
}

// One stored field of the form and how its column holds it.
struct StoredField
{
    enum Kind { Text, Blank, Number, Switch, LineEnds };

    constexpr StoredField(Kind kind, QLineEdit *Ui::MainWindow::*field)
        : kind(kind)
        , text(field)
    {
    }
    constexpr StoredField(QSpinBox *Ui::MainWindow::*field)
        : kind(Number)
        , number(field)
    {
    }
    constexpr StoredField(QCheckBox *Ui::MainWindow::*field)
        : kind(Switch)
        , box(field)
    {
    }
    constexpr explicit StoredField(int sendLine)
        : kind(LineEnds)
        , line(sendLine)
    {
    }

    Kind kind;
    QLineEdit *Ui::MainWindow::*text = nullptr;
    QSpinBox *Ui::MainWindow::*number = nullptr;
    QCheckBox *Ui::MainWindow::*box = nullptr;
    int line = 0; // the Send line's entry in lineEndBoxes
};

// The stored fields in column order: the read's column list and the update's
// placeholders both run in it, so a field's place here is its position in both.
const StoredField storedFields[] = {
    {StoredField::Text, &Ui::MainWindow::lineEdit}, // ip
    {&Ui::MainWindow::spinBox}, // port
    {StoredField::Text, &Ui::MainWindow::lineEdit_3}, // user
    {StoredField::Blank, &Ui::MainWindow::lineEdit_4}, // pass: read into the field, never kept on disk
    {StoredField::Text, &Ui::MainWindow::lineEdit_2}, // send1
    {StoredField::Text, &Ui::MainWindow::lineEdit_5}, // send2
    {StoredField::Text, &Ui::MainWindow::lineEdit_6}, // send3
    {StoredField::Text, &Ui::MainWindow::lineEdit_7}, // send4
    {&Ui::MainWindow::checkBox}, // ar
    {&Ui::MainWindow::spinBox_2}, // ard
    {&Ui::MainWindow::checkBox_2}, // hx
    StoredField(0), // cl1
    StoredField(1), // cl2
    StoredField(2), // cl3
    StoredField(3), // cl4
};
const int storedFieldCount = int(sizeof storedFields / sizeof storedFields[0]);
// The update's last placeholder, after the fields, is the id of the row read.
const int idPosition = storedFieldCount;

// A failed step of opening the file: the box that reports it at start-up. Its
// reason is what the box adds to its fixed text, and what a close repeats.
struct StepFailure
{
    QMessageBox::Icon icon = QMessageBox::NoIcon; // NoIcon: no failure
    const char *title = nullptr;
    const char *fixedText = nullptr;
    QString reason;

    explicit operator bool() const { return icon != QMessageBox::NoIcon; }
};

const char errorTitle[] = QT_TRANSLATE_NOOP("MainWindow", "Halvecroft Error");
const char dataErrorTitle[] = QT_TRANSLATE_NOOP("MainWindow", "Halvecroft - Data Error");
const char notReadText[] = QT_TRANSLATE_NOOP("MainWindow", "Settings not read.\nD'OH!! \n\n");

StepFailure notRead(const QString &reason)
{
    return {QMessageBox::Warning, dataErrorTitle, notReadText, reason};
}

void showFailure(QWidget *parent, const StepFailure &failure)
{
    const QString title = MainWindow::tr(failure.title);
    const QString text = MainWindow::tr(failure.fixedText) + failure.reason;
    if (failure.icon == QMessageBox::Warning)
        QMessageBox::warning(parent, title, text, QMessageBox::Ok, QMessageBox::NoButton);
    else
        QMessageBox::critical(parent, title, text, QMessageBox::Ok, QMessageBox::NoButton);
}

// The table holds the row with id 1, whoever made it.
bool rowOneMade(QSqlQuery &query)
{
    const bool made = query.exec(QLatin1String(rowOneCountStatement)) && query.next() && query.value(0).toInt() > 0;
    query.finish();
    return made;
}

// Opens the file and makes sure it holds the table and its row. A failed step
// ends it there when the steps after it, and the read, could not succeed.
StepFailure openSettingsFile(QSqlDatabase &db, QSqlQuery &query)
{
    if (!db.open()) {
        const QSqlError error = db.lastError();
        return {QMessageBox::Critical, QT_TRANSLATE_NOOP("MainWindow", "Halvecroft Database Error"),
                QT_TRANSLATE_NOOP("MainWindow", "Could not connect to the database!\n\nReported error:\n"),
                error.driverText() + QLatin1Char('\n') + error.databaseText() + QLatin1Char('\n') + db.databaseName()
                    + QLatin1Char('\n')};
    }

    query = QSqlQuery(db);
    if (!query.exec(QLatin1String(createStatement)))
        return {QMessageBox::Critical, errorTitle, QT_TRANSLATE_NOOP("MainWindow", "Table 1 Creation Failed! \n\n"),
                query.lastError().text() + QLatin1Char('\n') + db.driverName()};

    // A table that cannot be counted cannot be read either.
    if (!query.exec(QLatin1String(countStatement)) || !query.next())
        return notRead(query.lastError().text());
    const int rows = query.value(0).toInt();
    query.finish();
    if (rows < 1) {
        query.clear();
        // A failed seed leaves the table empty, and the read would find nothing;
        // unless another console, starting at the same moment, made the row
        // after the count, and the file is then as it should be.
        if (!query.exec(QLatin1String(seedStatement))) {
            const QString seedError = query.lastError().text();
            if (!rowOneMade(query))
                return {QMessageBox::Critical, errorTitle,
                        QT_TRANSLATE_NOOP("MainWindow", "Table 1 Population Failed! \n\n"),
                        seedError + QLatin1Char(' ')};
        }
    }

    // The update at close then writes the file without a rollback journal.
    // Its failure stops nothing: a file kept in WAL mode refuses it while
    // another program reads it, and is read and written all the same.
    query.exec(QLatin1String(journalStatement));
    query.finish();
    return {};
}

using SystemCalls::fileIdentity;

} // namespace

bool MainWindow::openDatabase()
{
    if (dbOpen)
        return true;

    settingsDb = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
    settingsDb.setDatabaseName(appDirPath + dbFileSuffix);

    const StepFailure failure = openSettingsFile(settingsDb, settingsQuery);
    if (failure) {
        settingsReadError = failure.reason;
        showFailure(this, failure);
        dbOpen = false;
        return false;
    }
    settingsFileId = fileIdentity(settingsDb.databaseName());
    dbOpen = true;
    return true;
}

void MainWindow::readSettings()
{
    settingsQuery.exec(QLatin1String(readStatement));
    QVariantList row;
    if (settingsQuery.next()) {
        for (int column = 0; column < storedFieldCount; ++column)
            row << settingsQuery.value(column);
    }
    const QString error = settingsQuery.lastError().text();
    // A read left active would hold a shared lock on the file until the
    // window closes, and no other console could write it meanwhile.
    settingsQuery.finish();

    if (row.isEmpty()) {
        showFailure(this, notRead(error));
        // A statement that ran but found no row leaves no error text of its own.
        settingsReadError = error.trimmed().isEmpty() ? tr("The file holds no settings row with id 1.") : error;
        return;
    }

    for (int column = 0; column < storedFieldCount; ++column) {
        const StoredField &field = storedFields[column];
        const QVariant &value = row.at(column);
        switch (field.kind) {
        case StoredField::Text:
        case StoredField::Blank:
            (this->*field.text)->setText(value.toString());
            break;
        case StoredField::Number:
            (this->*field.number)->setValue(value.toInt());
            break;
        case StoredField::Switch:
            // Ticking the Auto Respond box here switches auto-respond on through its toggled signal.
            (this->*field.box)->setChecked(value.toInt() == switchOn);
            break;
        case StoredField::LineEnds: {
            const QString code = value.toString();
            const LineEndBoxes &boxes = lineEndBoxes[field.line];
            (this->*boxes.cr)->setChecked(lineEndTicked(code, 0));
            (this->*boxes.lf)->setChecked(lineEndTicked(code, 1));
            break;
        }
        }
    }
    settingsRead = true;
}

void MainWindow::saveSettings()
{
    const auto showSaveError = [this](const QString &text) {
        QMessageBox::critical(this, tr("Halvecroft - Settings Save Error"), QLatin1Char('\n') + text, QMessageBox::Ok,
                              QMessageBox::NoButton);
    };

    // The form holds start values, not the stored settings: writing them would
    // silently replace what the file holds. A file that never opened holds
    // nothing, and nothing could be written to it.
    if (!settingsRead) {
        if (!settingsDb.isOpen()) {
            showSaveError(tr("The settings file could not be opened, so nothing was saved.\n\nReported error:\n")
                          + settingsReadError);
            return;
        }
        showSaveError(tr("The settings were not saved: they could not be read at start-up, "
                         "and saving the form would overwrite the stored settings.\n\nReported error:\n")
                      + settingsReadError);
        return;
    }

    // The connection would write into a file removed since (and the settings
    // would go with it) or one that another has replaced: open what the path
    // holds now, with the table and its row made where missing.
    if (fileIdentity(settingsDb.databaseName()) != settingsFileId) {
        settingsDb.close();
        const StepFailure failure = openSettingsFile(settingsDb, settingsQuery);
        if (failure) {
            showSaveError(failure.reason);
            return;
        }
        settingsFileId = fileIdentity(settingsDb.databaseName());
    }

    if (!settingsQuery.prepare(QLatin1String(updateStatement))) {
        showSaveError(settingsQuery.lastError().text());
        return;
    }
    for (int position = 0; position < storedFieldCount; ++position) {
        const StoredField &field = storedFields[position];
        QVariant value;
        switch (field.kind) {
        case StoredField::Text:
            value = (this->*field.text)->text();
            break;
        case StoredField::Blank:
            value = QString(QLatin1String(""));
            break;
        case StoredField::Number:
            value = (this->*field.number)->value();
            break;
        case StoredField::Switch:
            value = switchCode(this->*field.box);
            break;
        case StoredField::LineEnds: {
            const LineEndBoxes &boxes = lineEndBoxes[field.line];
            value = QString(lineEndCode(this->*boxes.cr)) + lineEndCode(this->*boxes.lf);
            break;
        }
        }
        settingsQuery.bindValue(position, value, QSql::In);
    }
    settingsQuery.bindValue(idPosition, 1, QSql::In);

    settingsQuery.exec();
    if (!settingsQuery.isActive()) {
        showSaveError(settingsQuery.lastError().text());
        return;
    }
    // Another program may have deleted the row, or changed its id, since it was read.
    if (settingsQuery.numRowsAffected() == 0)
        showSaveError(tr("No settings row was changed: the file holds no settings row with id 1."));
}
