/*
 * Both classes poll every 5 ms for the active modal widget and act only when it is a visible
 * QMessageBox. The timers still fire while a box runs its own modal event loop, which is how they
 * reach it. ModalCatcher tags each box with a property so that a box still open on the next tick
 * is recorded only once; it copies the box into m_boxes and then closes it. BoxHolder tags boxes
 * under a separate property, appends "title | text" to seen, calls opened once for each new box,
 * and clicks OK only on a tick that release allows.
 */
#include "modalcatcher.h"

#include <QAbstractButton>
#include <QApplication>

ModalCatcher::ModalCatcher(QObject *parent)
    : QObject(parent)
{
    connect(&m_timer, &QTimer::timeout, this, &ModalCatcher::poll);
    m_timer.start(5);
}

QStringList ModalCatcher::texts() const
{
    QStringList result;
    for (const BoxRecord &box : m_boxes)
        result << box.title + QLatin1String(" | ") + box.text;
    return result;
}

void ModalCatcher::poll()
{
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    if (!box || !box->isVisible() || box->property("caughtByTest").toBool())
        return;
    box->setProperty("caughtByTest", true);

    BoxRecord record;
    record.icon = box->icon();
    record.title = box->windowTitle();
    record.text = box->text();
    for (QAbstractButton *button : box->buttons())
        record.buttons << button->text();
    record.standardButtons = box->standardButtons();
    m_boxes << record;

    // A box with no OK button, such as one offering only Yes and No, is closed with result 0
    // instead.
    if (QAbstractButton *ok = box->button(QMessageBox::Ok))
        ok->click();
    else
        box->done(0);
}

BoxHolder::BoxHolder(QObject *parent)
    : QObject(parent)
{
    connect(&m_timer, &QTimer::timeout, this, &BoxHolder::poll);
    m_timer.start(5);
}

void BoxHolder::poll()
{
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    if (!box || !box->isVisible())
        return;
    if (!box->property("heldByTest").toBool()) {
        box->setProperty("heldByTest", true);
        seen << box->windowTitle() + QStringLiteral(" | ") + box->text();
        if (opened)
            opened();
    }
    // With no release set, a box closes on its first tick; otherwise release is asked again every
    // 5 ms until it returns true.
    if (!release || release())
        box->button(QMessageBox::Ok)->click();
}
