// `number CC NUMBER...`: the international form the program gives each number for a country,
// through the countries database, so a number that is stored or matched wrongly can be checked.
#include "ProbeCommand.h"

#include "CountryLibDb.h"

#include <cstdio>
#include <exception>

namespace {
int runNumber(const QStringList& arguments)
{
    if (arguments.size() < 2) {
        std::fprintf(stderr, "usage: larkspindle-probe number CC NUMBER...\n");
        return 2;
    }
    try {
        CountryLibDb countries{QString()};
        bool found = false;
        const _CountryInfo country = countries.infoByCode(arguments.first(), &found);
        if (!found) {
            std::fprintf(stderr, "larkspindle-probe: no country with the code %s\n", qPrintable(arguments.first()));
            return 1;
        }
        for (int i = 1; i < arguments.size(); ++i)
            std::printf("%s\n", country.formatNumber(arguments.at(i)).toUtf8().constData());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "larkspindle-probe: %s\n", e.what());
        return 1;
    }
    return 0;
}

const bool registered = registerProbeCommand(
    {"number", "CC NUMBER...", "print each number in the international form used for the country CC", runNumber});
}
