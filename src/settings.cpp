#include "mainwindow.h"

bool MainWindow::openDatabase() { return false; }
void MainWindow::readSettings() {}
void MainWindow::saveSettings() {}
