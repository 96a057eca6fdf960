// The message commands of the window: backup into a local database, export, print and delete,
// each on the selected rows, the current chat or the whole current database.
#include "MainWindow.h"

// Nothing runs yet: the commands come with their jobs' driving.
void MainWindow::miBackup() { }
void MainWindow::miBackupSel() { }
void MainWindow::miBackupChat() { }
void MainWindow::miBackupAll() { }
void MainWindow::miExport() { }
void MainWindow::miExportSel() { }
void MainWindow::miExportChat() { }
void MainWindow::miExportAll() { }
void MainWindow::miPrint() { }
void MainWindow::miPrintSel() { }
void MainWindow::miPrintChat() { }
void MainWindow::miPrintAll() { }
void MainWindow::miDel() { }
void MainWindow::miDelSel() { }
void MainWindow::miDelChat() { }
void MainWindow::miDelAll() { }
