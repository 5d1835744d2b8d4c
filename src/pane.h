#ifndef PANE_H
#define PANE_H

#include <QPlainTextEdit>
#include <QString>

class QMimeData;

// A pane of the window: a plain text view whose copy, and selection, is
// offered as plain text only, as the pane shows it.
class Pane : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit Pane(QWidget *parent = nullptr);

protected:
    QMimeData *createMimeDataFromSelection() const override;

private:
    // The last text offered, while the selection and the text stay as they
    // were: on X11 the selection and the clipboard then share one copy.
    mutable QString offered;
};

#endif // PANE_H
