#include "pane.h"

#include <QMimeData>
#include <QTextCursor>

Pane::Pane(QWidget *parent)
    : QPlainTextEdit(parent)
{
    const auto forget = [this] { offered.clear(); };
    connect(this, &QPlainTextEdit::selectionChanged, this, forget);
    connect(this, &QPlainTextEdit::textChanged, this, forget);
}

// The default builds a rich-text copy of the whole selection and turns it
// into plain text on the window's thread, which a full pane pays for in
// seconds; and on X11 every selection is offered at once, so Ctrl+A alone
// would. The selected text itself is one copy of the characters.
QMimeData *Pane::createMimeDataFromSelection() const
{
    auto *data = new QMimeData;
    if (!offered.isNull()) {
        data->setText(offered);
        return data;
    }
    QString text = textCursor().selectedText();
    // As the pane's plain text has them: the breaks between lines, and
    // within one, as line breaks, and a no-break space as a space.
    for (QChar &c : text) {
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator)
            c = QLatin1Char('\n');
        else if (c == QChar::Nbsp)
            c = QLatin1Char(' ');
    }
    offered = text;
    data->setText(text);
    return data;
}
