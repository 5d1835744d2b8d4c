#include "mainwindow.h"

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

const char journalStatement[] = "PRAGMA journal_mode = OFF";

const char readStatement[] = "SELECT ip, port, user, pass, send1, send2, send3, send4, ar, ard, hx, cl1, cl2, cl3, cl4"
                             " FROM settings WHERE id=1";

const char updateStatement[] = " UPDATE settings SET ip=?, port=?, user=?, pass=?, send1=?, send2=?, send3=?, send4=?,"
                               " ar=?, ard=?, hx=?, cl1=?, cl2=?, cl3=?, cl4=? WHERE rowid=? ";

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

} // namespace

bool MainWindow::openDatabase()
{
    if (dbOpen)
        return true;

    settingsDb = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
    settingsDb.setDatabaseName(appDirPath + dbFileSuffix);

    if (!settingsDb.open()) {
        const QSqlError error = settingsDb.lastError();
        QMessageBox::critical(this, tr("Halvecroft Database Error"),
                              tr("Could not connect to the database!\n\nReported error:\n") + error.driverText()
                                  + QLatin1Char('\n') + error.databaseText() + QLatin1Char('\n')
                                  + settingsDb.databaseName() + QLatin1Char('\n'),
                              QMessageBox::Ok, QMessageBox::NoButton);
        settingsReadError = error.text();
        dbOpen = false;
        return false;
    }

    settingsQuery = QSqlQuery(settingsDb);

    settingsQuery.exec(QLatin1String(createStatement));
    if (!settingsQuery.isActive()) {
        QMessageBox::critical(this, tr("Halvecroft Error"),
                              tr("Table 1 Creation Failed! \n\n") + settingsQuery.lastError().text() + QLatin1Char('\n')
                                  + settingsDb.driverName(),
                              QMessageBox::Ok, QMessageBox::NoButton);
        settingsReadError = settingsQuery.lastError().text();
        dbOpen = false;
        return false;
    }

    // An unreadable count reads as 0, which seeds the table.
    settingsQuery.exec(QLatin1String(countStatement));
    settingsQuery.next();
    if (settingsQuery.value(0).toInt() < 1) {
        settingsQuery.clear();
        settingsQuery.exec(QLatin1String(seedStatement));
        if (!settingsQuery.isActive()) {
            QMessageBox::critical(this, tr("Halvecroft Error"),
                                  tr("Table 1 Population Failed! \n\n") + settingsQuery.lastError().text()
                                      + QLatin1Char(' '),
                                  QMessageBox::Ok, QMessageBox::NoButton);
        }
    }

    // The update at close then writes the file without a rollback journal.
    settingsQuery.exec(QLatin1String(journalStatement));

    dbOpen = true;
    return true;
}

void MainWindow::readSettings()
{
    settingsQuery.exec(QLatin1String(readStatement));
    settingsQuery.next();
    if (!settingsQuery.isValid()) {
        const QString error = settingsQuery.lastError().text();
        QMessageBox::warning(this, tr("Halvecroft - Data Error"), tr("Settings not read.\nD'OH!! \n\n") + error,
                             QMessageBox::Ok, QMessageBox::NoButton);
        // A statement that ran but found no row leaves no error text of its own.
        settingsReadError = error.trimmed().isEmpty() ? tr("The file holds no settings row with id 1.") : error;
        return;
    }

    const struct
    {
        QLineEdit *field;
        int column;
    } textFields[] = {
        {lineEdit_3, 2}, {lineEdit_4, 3}, {lineEdit_2, 4}, {lineEdit_5, 5}, {lineEdit_6, 6}, {lineEdit_7, 7},
    };
    const struct
    {
        QCheckBox *cr;
        QCheckBox *lf;
        int column;
    } lineEnds[] = {
        {checkBox_3, checkBox_4, 11},
        {checkBox_6, checkBox_5, 12},
        {checkBox_8, checkBox_7, 13},
        {checkBox_10, checkBox_9, 14},
    };

    lineEdit->setText(settingsQuery.value(0).toString());
    spinBox->setValue(settingsQuery.value(1).toInt());
    for (const auto &entry : textFields)
        entry.field->setText(settingsQuery.value(entry.column).toString());
    // Ticking the Auto Respond box here switches auto-respond on through its toggled signal.
    checkBox->setChecked(settingsQuery.value(8).toInt() == switchOn);
    spinBox_2->setValue(settingsQuery.value(9).toInt());
    checkBox_2->setChecked(settingsQuery.value(10).toInt() == switchOn);
    for (const auto &entry : lineEnds) {
        const QString code = settingsQuery.value(entry.column).toString();
        entry.cr->setChecked(lineEndTicked(code, 0));
        entry.lf->setChecked(lineEndTicked(code, 1));
    }
    settingsRead = true;
}

void MainWindow::saveSettings()
{
    const QCheckBox *lineEnds[][2] = {
        {checkBox_3, checkBox_4},
        {checkBox_6, checkBox_5},
        {checkBox_8, checkBox_7},
        {checkBox_10, checkBox_9},
    };

    const auto showSaveError = [this](const QString &text) {
        QMessageBox::critical(this, tr("Halvecroft - Settings Save Error"), QLatin1Char('\n') + text, QMessageBox::Ok,
                              QMessageBox::NoButton);
    };

    // The form holds start values, not the stored settings: writing them would
    // silently replace what the file holds.
    if (!settingsRead) {
        showSaveError(tr("The settings were not saved: they could not be read at start-up, "
                         "and saving the form would overwrite the stored settings.\n\nReported error:\n")
                      + settingsReadError);
        return;
    }

    if (!settingsQuery.prepare(QLatin1String(updateStatement))) {
        showSaveError(settingsQuery.lastError().text());
        return;
    }
    settingsQuery.bindValue(0, lineEdit->text(), QSql::In);
    settingsQuery.bindValue(1, spinBox->value(), QSql::In);
    settingsQuery.bindValue(2, lineEdit_3->text(), QSql::In);
    // The password is never kept on disk.
    settingsQuery.bindValue(3, QString(QLatin1String("")), QSql::In);
    settingsQuery.bindValue(4, lineEdit_2->text(), QSql::In);
    settingsQuery.bindValue(5, lineEdit_5->text(), QSql::In);
    settingsQuery.bindValue(6, lineEdit_6->text(), QSql::In);
    settingsQuery.bindValue(7, lineEdit_7->text(), QSql::In);
    settingsQuery.bindValue(8, switchCode(checkBox), QSql::In);
    settingsQuery.bindValue(9, spinBox_2->value(), QSql::In);
    settingsQuery.bindValue(10, switchCode(checkBox_2), QSql::In);
    int position = 11;
    for (const auto &pair : lineEnds)
        settingsQuery.bindValue(position++, QString(lineEndCode(pair[0])) + lineEndCode(pair[1]), QSql::In);
    settingsQuery.bindValue(15, 1, QSql::In);

    settingsQuery.exec();
    if (!settingsQuery.isActive())
        showSaveError(settingsQuery.lastError().text());
}
