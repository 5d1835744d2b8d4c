#ifndef PANE_H
#define PANE_H

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QString>
#include <QTextCursor>
#include <QTimer>

class QMimeData;

// A pane of the window: a record that only grows at its end. It takes each
// text at the end, keeps within its bounds by dropping its older half,
// follows the end while the user has not scrolled away, frees the layouts of
// lines out of view, and offers its copy as plain text only.
class Pane : public QPlainTextEdit
{
    Q_OBJECT

public:
    // A pane's text is one string inside its document, and each line costs
    // about 130 bytes of its own besides its characters: bounding both keeps
    // a full pane under half a gigabyte, far inside what the string can hold.
    static constexpr int characterBound = 64 * 1024 * 1024;
    static constexpr int lineBound = 512 * 1024;

    explicit Pane(QWidget *parent = nullptr);

    // The text and one line break at the end, in one edit, whatever the user
    // has clicked or selected.
    void appendText(const QString &text);

signals:
    void droppedOlderText();
    // The pane was emptied, by its Clear or otherwise.
    void cleared();

protected:
    QMimeData *createMimeDataFromSelection() const override;

private:
    void dropOlderHalf();
    void forgetShownLayouts(int linesAdded);
    // Moves the view as the pane's own work, which leaves followEnd alone.
    void moveView(int value);
    void keepViewOnRange(int maximum);
    void takeUserMove(int value);
    void forgetOnEmpty();
    void paintAtFrameRate();
    void setViewUpdates(bool enabled);

    // The view stays at the end while this holds; only the user's moves
    // change it: away from the end, or back to it.
    bool followEnd = true;
    // The pane is moving its view, or changing its text: value changes meanwhile are not the user's.
    bool ownMove = false;

    // Each line the view has shown keeps a layout until the line goes; lines
    // that came a few at a time are put back in one piece, which frees them.
    QTextCursor notPutBack; // the first line not put back yet; stays put when text comes at it
    int laidOutSince = 0; // lines laid out for the view since the last put-back

    // While text streams in, the pane paints once a frame: the next frame's
    // time, and the time since the last one.
    QTimer nextFrame;
    QElapsedTimer sinceFrame;

    // The last text offered, while the selection and the text stay as they
    // were: on X11 the selection and the clipboard then share one copy.
    mutable QString offered;
};

#endif // PANE_H
