#include "mainwindow.h"

void MainWindow::displaySent(QString) {}
void MainWindow::send1() {}
void MainWindow::send2() {}
void MainWindow::send3() {}
void MainWindow::send4() {}
void MainWindow::sendUser() {}
void MainWindow::sendPass() {}
