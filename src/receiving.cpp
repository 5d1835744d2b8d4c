#include "mainwindow.h"

void MainWindow::readSocket() {}
void MainWindow::autoSend() {}
