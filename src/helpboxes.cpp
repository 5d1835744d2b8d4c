/*
 * Shows the window's two fixed message boxes: the About box, headed with versionText, and the help
 * on mixing hex escapes into send lines.
 */
#include "mainwindow.h"

#include <QMessageBox>

void MainWindow::about()
{
    // The heading and body are HTML, which the box shows as rich text.
    QMessageBox::about(this, tr("About Halvecroft"),
                       tr("<h2>Halvecroft V") + versionText + tr("</h2>")
                           + tr("<p>A console for trying TCP connections by hand: connect to a "
                                "server or listen for a client, send lines of text mixed with "
                                "%xx hex escapes, and watch every byte that comes back.</p>"
                                "<p>Written in C++ with Qt.</p>"));
}

void MainWindow::txHelp()
{
    // In the example, "%%" sends one 25, and the "12" after it is plain text, so it goes out as 31
    // 32 rather than as the hex byte 12.
    QMessageBox::information(this, tr("Transmit Data Help"),
                             tr("Enter an ASCII string into the \"transmit data\" field and press \"send\".\n"
                                "To send hex strings use a '%' sign followed by the hex code required..%xx.\n"
                                "Hex and ASCII can be mixed. To send a '%' sign, send '%%'.\n"
                                "\n"
                                "For example:  %02Test%%12%03 will send 02 54 65 73 74 25 31 32 03 \n"
                                "\n"
                                "Select OK to continue.....\n"),
                             QMessageBox::Ok);
}
