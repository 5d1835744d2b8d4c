#include "mainwindow.h"

void MainWindow::about() {}
void MainWindow::txHelp() {}
