#include "pane.h"

#include <QMimeData>
#include <QTextCursor>

Pane::Pane(QWidget *parent)
    : QPlainTextEdit(parent)
{
}

// The default builds a rich-text copy of the whole selection and turns it
// into plain text on the window's thread, which a full pane pays for in
// seconds; and on X11 every selection is offered at once, so Ctrl+A alone
// would. The selected text itself is one copy of the characters.
QMimeData *Pane::createMimeDataFromSelection() const
{
    QString text = textCursor().selectedText();
    // As the pane's plain text has them: the breaks between lines, and
    // within one, as line breaks, and a no-break space as a space.
    for (QChar &c : text) {
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator)
            c = QLatin1Char('\n');
        else if (c == QChar::Nbsp)
            c = QLatin1Char(' ');
    }
    auto *data = new QMimeData;
    data->setText(text);
    return data;
}
