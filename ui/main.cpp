// larkspindle: the application.
#include "AppStartup.h"

#include <QApplication>

int main(int argc, char** argv)
{
    // Qt widgets need this object first; it outlives the call below.
    QApplication app(argc, argv);
    return g_runApplication();
}
