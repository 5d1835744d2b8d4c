#include "mainwindow.h"

void MainWindow::createSocket() {}
void MainWindow::checkState() {}
void MainWindow::killSocket() {}
void MainWindow::displayError(QAbstractSocket::SocketError) {}
void MainWindow::serverSocket() {}
void MainWindow::acceptConnection() {}
void MainWindow::clearLabel5() {}
