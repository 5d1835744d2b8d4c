#include "form.h"

#include <QCloseEvent>

Form::Form(QWidget *parent)
    : QWidget(parent)
{
    setupUi(this);
}

Form::~Form() = default;

void Form::closeEvent(QCloseEvent *event)
{
    event->accept();
}
