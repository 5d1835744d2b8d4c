/*
 * Declares the ASCII table window: a widget built from the generated Ui::Form that keeps the
 * resource file and the text read from it, and whose close only hides it.
 */
#ifndef FORM_H
#define FORM_H

#include "ui_form.h"

#include <QFile>
#include <QString>
#include <QWidget>

class QCloseEvent;

// The ASCII conversion table window.
class Form : public QWidget, public Ui::Form
{
    Q_OBJECT

public:
    explicit Form(QWidget *parent = nullptr);
    ~Form() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QFile tableFile;
    QString tableText;
};

#endif // FORM_H
