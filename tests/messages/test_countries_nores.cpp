// A program built without the countries resource (this test links no resources) must say so,
// and must not leave an empty database behind that later opens would use as found.
#include "CountryLibDb.h"

#include "data_path_util.h"

#include <gtest/gtest.h>

#include <QFileInfo>

#include <stdexcept>

TEST(CountriesWithoutResource, ReportsTheMissingResourceAndCreatesNothing)
{
    CountryLibDb db{QString()};
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            db.openCheck();
            FAIL() << "opened without the resource";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "can not find :res/countries.db.");
        }
        EXPECT_EQ(db.handle, nullptr);
        EXPECT_FALSE(QFileInfo::exists(g_dataSaveDir().absoluteFilePath("countries.db")));
    }
}
