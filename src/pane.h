#ifndef PANE_H
#define PANE_H

#include <QPlainTextEdit>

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
};

#endif // PANE_H
