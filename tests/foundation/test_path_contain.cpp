// Paths from outside input must stay inside their folder.
#include "path_contain.h"

#include <gtest/gtest.h>

TEST(ContainedPath, KeepsNamesBelowTheRootAndRefusesTheRest)
{
    // Dots and doubled slashes are resolved before the decision. "Library/.." ends at the root
    // itself and is refused like ".", while "..hidden.." is an ordinary name, as its dots are not
    // a whole path component.
    struct Case {
        QString relative, expected; // empty expected: refused
    } cases[] = {
        {"Library/SMS/sms.db", "/root/dir/Library/SMS/sms.db"},
        {"./Library//SMS/./sms.db", "/root/dir/Library/SMS/sms.db"},
        {"name with spaces/..hidden..", "/root/dir/name with spaces/..hidden.."},
        {"a\\..\\b", "/root/dir/a\\..\\b"}, // a backslash is an ordinary character here
        {"../etc/passwd", ""},
        {"Library/../../x", ""},
        {"Library/..", ""},
        {"/etc/passwd", ""},
        {"//server/share", ""},
        {QString("a") + QChar(0) + "b", ""},
        {"", ""},
        {".", ""},
        {"./", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(g_containedPath("/root/dir", c.relative), c.expected) << c.relative.toStdString();
    // A trailing slash on the root is not doubled. An empty root is refused even for a harmless
    // name, as there is no folder to stay in.
    EXPECT_EQ(g_containedPath("/root/dir/", "x"), QStringLiteral("/root/dir/x"));
    EXPECT_EQ(g_containedPath("", "x"), QString());
}
