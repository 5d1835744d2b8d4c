#ifndef MODALCATCHER_H
#define MODALCATCHER_H

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

// One message box as it was shown.
struct BoxRecord
{
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    QString text;
    QStringList buttons; // button captions, in the box's order
    QMessageBox::StandardButtons standardButtons;
};

// From a timer, records every modal message box that comes up and closes it
// with OK, so a test runs through code that opens boxes and then asserts
// exactly which boxes appeared, in order. Create it before the code that
// opens the boxes.
class ModalCatcher : public QObject
{
    Q_OBJECT

public:
    explicit ModalCatcher(QObject *parent = nullptr);

    const QList<BoxRecord> &boxes() const { return m_boxes; }
    int count() const { return m_boxes.size(); }
    void clear() { m_boxes.clear(); }

    // Texts of the boxes seen so far, for readable failure messages.
    QStringList texts() const;

private slots:
    void poll();

private:
    QTimer m_timer;
    QList<BoxRecord> m_boxes;
};

// Keeps every message box open until `release` allows it to close, and
// records it; for errors that must arrive while a box is open. `opened` runs
// once for each new box. Unlike ModalCatcher it does not close at once.
class BoxHolder : public QObject
{
    Q_OBJECT

public:
    explicit BoxHolder(QObject *parent = nullptr);

    std::function<void()> opened;
    std::function<bool()> release;
    QStringList seen; // "title | text" of each box

private slots:
    void poll();

private:
    QTimer m_timer;
};

#endif // MODALCATCHER_H
