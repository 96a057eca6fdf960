// Entry point of the tests that need no display: a QCoreApplication in a temporary home.
#include "TestMain.h"

int main(int argc, char** argv)
{
    return testenv::runInTemporaryHome(argc, argv, [](int& c, char** v) {
        return std::make_unique<QCoreApplication>(c, v);
    });
}
