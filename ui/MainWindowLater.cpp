// The window's commands that do nothing yet: device arrival and removal, transfer to a phone and
// export into an iTunes backup, import from an iTunes backup and the cache and folder commands.
// Their menu entries exist already and reach these slots.
#include "MainWindow.h"

void MainWindow::iosDeviceConnected(QString) { }
void MainWindow::iosDeviceDisconnected(QString) { }
void MainWindow::androidUsbTips() { }
void MainWindow::miUnmoutDevice() { }

void MainWindow::miI2I() { }
void MainWindow::miI2ISel() { }
void MainWindow::miI2IChat() { }
void MainWindow::miI2IAll() { }
void MainWindow::miDb2I() { }
void MainWindow::miDb2ISel() { }
void MainWindow::miDb2IChat() { }
void MainWindow::miDb2IAll() { }
void MainWindow::miExport2iTunes() { }
void MainWindow::miExport2iTunesSel() { }
void MainWindow::miExport2iTunesChat() { }
void MainWindow::miExport2iTunesAll() { }

void MainWindow::miImportItunes() { }
void MainWindow::miImportToLocalDb() { }
void MainWindow::miViewCache() { }
void MainWindow::miOpenDbFolder() { }
void MainWindow::miClearCache() { }
