#include "pane.h"

#include <QMimeData>
#include <QScopedValueRollback>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextOption>

namespace {
// Lines laid out for the view before those out of view are put back in one
// piece, and lines at the end left as they are, beyond what the view shows.
const int layoutsBeforeRewrite = 1024;
const int linesLeftAtTheEnd = 256;
// Longer lines have layouts small beside their text; each put-back stays short.
const int rewriteCharacterLimit = 1024 * 1024;

// The lines a text adds to a document: it breaks a line where insertText
// does, at LF, CR, CR LF and three characters a peer's UTF-8 can bring.
int lineBreaksIn(const QString &text)
{
    int breaks = 0;
    const int size = text.size();
    for (int i = 0; i < size; ++i) {
        switch (text.at(i).unicode()) {
        case '\r':
            if (i + 1 < size && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            ++breaks;
            break;
        case '\n':
        case QChar::ParagraphSeparator:
        case 0xfdd0: // the document's start and end of a frame
        case 0xfdd1:
            ++breaks;
            break;
        default:
            break;
        }
    }
    return breaks;
}
} // namespace

Pane::Pane(QWidget *parent)
    : QPlainTextEdit(parent)
{
    // Word-boundary wrapping lays out a long unbroken run in time that grows
    // with the square of its length; breaking anywhere keeps it linear.
    setWordWrapMode(QTextOption::WrapAnywhere);
    // The pane only grows: an undo history would keep a second record of all of it.
    setUndoRedoEnabled(false);

    // At 0 in the empty document, which is also its end: text coming there must not carry it along.
    notPutBack = QTextCursor(document());
    notPutBack.setKeepPositionOnInsert(true);

    // The scroll bar's actions are the user's: its buttons, its track, a drag,
    // the wheel, the paging keys, the scrolling of a selection drag. So is a
    // value set from outside. The pane's own moves and the toolkit's relayout are not.
    QScrollBar *scroll = verticalScrollBar();
    connect(scroll, &QAbstractSlider::actionTriggered, this,
            [this, scroll] { followEnd = scroll->sliderPosition() >= scroll->maximum(); });
    connect(scroll, &QAbstractSlider::valueChanged, this, &Pane::takeUserMove);
    connect(scroll, &QAbstractSlider::rangeChanged, this, [this](int, int maximum) { keepViewOnRange(maximum); });

    nextFrame.setSingleShot(true);
    connect(&nextFrame, &QTimer::timeout, this, [this] {
        sinceFrame.start();
        // Repaints the text and the scroll bar, with everything that came meanwhile.
        setViewUpdates(true);
    });

    connect(this, &QPlainTextEdit::selectionChanged, this, [this] { offered.clear(); });
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        offered.clear();
        if (document()->isEmpty())
            forgetOnEmpty();
    });
}

void Pane::appendText(const QString &text)
{
    // Whatever moves the view from here on is the pane's doing.
    const QScopedValueRollback<bool> own(ownMove, true);
    QTextDocument *document = this->document();
    const int linesAdded = lineBreaksIn(text) + 1;
    if (document->characterCount() + text.size() + 1 > characterBound
        || document->blockCount() + linesAdded > lineBound)
        dropOlderHalf();
    forgetShownLayouts(linesAdded);

    // At the end, whatever the user has clicked or selected: the pane is a
    // record in order, and a selection stays for copying. One edit, so the
    // pane lays out the text's last paragraph once, not again for its line break.
    QTextCursor end(document);
    // Moved inside the edit, or the cursor lays out the last line to find its
    // place on it. The move lays out the first line, where it starts: a pane
    // found by position instead takes about a third more memory in a hex
    // flood with the other pane full (10.7 bytes a byte received, not 7.4).
    end.beginEditBlock();
    end.movePosition(QTextCursor::End);
    // A selection that reaches the end would grow with the text; it stays as the user made it.
    QTextCursor selection = textCursor();
    const bool selectionToEnd = selection.hasSelection() && selection.selectionEnd() == end.position();
    const int anchor = selection.anchor();
    const int position = selection.position();
    end.insertText(text);
    end.insertText(QStringLiteral("\n"));
    end.endEditBlock();
    if (selectionToEnd) {
        // Setting the cursor scrolls to it; the view stays where it was.
        const int view = verticalScrollBar()->value();
        selection.setPosition(anchor);
        selection.setPosition(position, QTextCursor::KeepAnchor);
        setTextCursor(selection);
        moveView(view);
    }
    if (followEnd)
        moveView(verticalScrollBar()->maximum());
    paintAtFrameRate();
}

// Painting a pane costs many times what taking a text does, and a peer that
// answers at once would have the window paint both panes for every reply.
// While text streams in, the pane paints once a frame of the screen; the
// first text after a pause is painted at once.
void Pane::paintAtFrameRate()
{
    if (nextFrame.isActive())
        return;
    const QScreen *shownOn = screen();
    const qreal rate = shownOn && shownOn->refreshRate() > 0 ? shownOn->refreshRate() : 60;
    const int frameMs = qBound(4, qRound(1000 / rate), 50);
    if (!sinceFrame.isValid() || sinceFrame.elapsed() >= frameMs) {
        sinceFrame.start();
        return;
    }
    setViewUpdates(false);
    nextFrame.start(int(frameMs - sinceFrame.elapsed()));
}

// Removes the older half of the pane, in whole lines. Half at a time, as the
// document re-packs everything it keeps after each removal.
void Pane::dropOlderHalf()
{
    QTextDocument *document = this->document();
    QTextBlock byCharacters = document->findBlock(document->characterCount() / 2);
    if (byCharacters.next().isValid())
        byCharacters = byCharacters.next();
    const QTextBlock byLines = document->findBlockByNumber(document->blockCount() / 2);
    const int keepFrom = qMax(byCharacters.position(), byLines.position());
    if (keepFrom <= 0)
        return;

    // The first line in view stays in view if it is kept; else the view goes to the top.
    const int linesDropped = document->findBlock(keepFrom).firstLineNumber();
    const int viewLine = verticalScrollBar()->value() - linesDropped;
    QTextCursor older(document);
    older.setPosition(keepFrom, QTextCursor::KeepAnchor);
    older.removeSelectedText();
    if (!followEnd)
        moveView(qMax(0, viewLine));
    emit droppedOlderText();
}

// The view lays out each line it shows, and the document keeps that layout
// for as long as the line: lines that come a few at a time would cost four
// times their share. Put back in one piece once out of view, they lose it.
void Pane::forgetShownLayouts(int linesAdded)
{
    if (!isVisible())
        return;
    const int visibleLines = viewport()->height() / qMax(1, fontMetrics().lineSpacing()) + 1;
    laidOutSince += qMin(linesAdded, visibleLines);
    // Not while the user reads older lines: the view stays as it is.
    if (laidOutSince < layoutsBeforeRewrite || !followEnd)
        return;
    const int laidOut = laidOutSince;
    laidOutSince = 0;

    QTextDocument *document = this->document();
    const QTextBlock last =
        document->findBlockByNumber(document->blockCount() - qMax(linesLeftAtTheEnd, 2 * visibleLines));
    if (!last.isValid() || last.position() <= notPutBack.position())
        return;
    int from = notPutBack.block().position();
    const int to = last.position();
    // The user's cursor and selection are left alone: only what follows them goes back.
    const QTextCursor user = textCursor();
    if (user.selectionEnd() >= from && user.selectionStart() < to) {
        const QTextBlock after = document->findBlock(user.selectionEnd()).next();
        from = after.isValid() ? after.position() : to;
    }
    // Lines that came many at a time were mostly never shown, and have no layout to lose.
    if (from < to && to - from <= rewriteCharacterLimit
        && last.blockNumber() - document->findBlock(from).blockNumber() <= 4 * laidOut) {
        QTextCursor older(document);
        older.beginEditBlock();
        older.setPosition(from);
        older.setPosition(to, QTextCursor::KeepAnchor);
        const QString text = older.selectedText();
        older.removeSelectedText();
        older.insertText(text);
        older.endEditBlock();
    }
    notPutBack.beginEditBlock(); // no layout for finding its place
    notPutBack.setPosition(to);
    notPutBack.endEditBlock();
}

void Pane::moveView(int value)
{
    const QScopedValueRollback<bool> own(ownMove, true);
    verticalScrollBar()->setValue(value);
}

// The range changes with the pane's own work and the toolkit's relayout: new
// text, a re-wrap, the scroll bar coming or going, a font or width change, a
// drop, a put-back. A view that follows goes to the new end; one the user
// moved stays, unless the range no longer reaches it.
void Pane::keepViewOnRange(int maximum)
{
    if (followEnd || verticalScrollBar()->value() > maximum)
        moveView(maximum);
}

void Pane::takeUserMove(int value)
{
    if (!ownMove)
        followEnd = value >= verticalScrollBar()->maximum();
}

// The text and the scroll bar only: a window whose own updates are off
// drops what it had to paint, and the pane may be a window of its own.
void Pane::setViewUpdates(bool enabled)
{
    viewport()->setUpdatesEnabled(enabled);
    verticalScrollBar()->setUpdatesEnabled(enabled);
}

// A Clear, or any other emptying: nothing is left to follow, to put back, or to tell of.
void Pane::forgetOnEmpty()
{
    followEnd = true;
    laidOutSince = 0;
    notPutBack.setPosition(0);
    emit cleared();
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
