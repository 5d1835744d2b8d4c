#include "form.h"

#include <QByteArray>
#include <QCloseEvent>
#include <QIODevice>

Form::Form(QWidget *parent)
    : QWidget(parent)
{
    setupUi(this);

    // Binary mode, so the CR LF pairs reach the text as they are.
    tableFile.setFileName(QStringLiteral(":asciitable.txt"));
    if (tableFile.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = tableFile.readAll();
        tableText = QString::fromUtf8(bytes.constData()); // ends at the first NUL byte
    }
    textBrowser->setPlainText(tableText);
}

Form::~Form() = default;

// Closing only hides the window; nothing deletes it.
void Form::closeEvent(QCloseEvent *event)
{
    event->accept();
}
