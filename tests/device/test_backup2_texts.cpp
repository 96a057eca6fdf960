// The client's pure pieces: size texts, status codes of hook results, the restore options and
// the message of a failed run, class by class.
#include "backup2tool_texts.h"

#include "QtPrint.h"
#include "settings.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(Backup2Texts, SizeTexts)
{
    // Units step by 1000, not 1024, with one decimal from KB upwards. 999949 is the last value
    // before rounding would reach 1000.0: 999.949 gives "999.9 KB".
    const QList<QPair<qint64, QString>> rows = {{0, "0 Bytes"}, {999, "999 Bytes"}, {1000, "1.0 KB"},
        {999949, "999.9 KB"}, {1500000, "1.5 MB"}, {2000000000, "2.0 GB"}, {1000000000000LL, "1.0 TB"},
        {2500000000000LL, "2.5 TB"}};
    for (const auto& row : rows)
        EXPECT_EQ(g_backup2SizeText(row.first), row.second) << row.first;
}

TEST(Backup2Texts, StatusCodesOfHookResults)
{
    // The result is not simply negated: 2 becomes -6 and 17 becomes -7, while 10, 14 and 1 just
    // change sign.
    const QList<QPair<int, int>> rows = {{0, 0}, {2, -6}, {17, -7}, {10, -10}, {14, -14}, {1, -1}};
    for (const auto& row : rows)
        EXPECT_EQ(g_backup2StatusCode(row.first), row.second) << row.first;
}

TEST(Backup2Texts, RestoreOptionsInTheirOrder)
{
    _backup2tool_req request(backup2tool_op_restore);
    // Nothing but the password is set, so the other values checked below come from the request's
    // defaults.
    request.password = "pw";
    const PlistCFType all = g_backup2RestoreOptions(request);
    // Keys are collected in the dictionary's own order and not sorted, because that order is part
    // of what is checked. Booleans read as 1 or 0.
    QStringList keys;
    for (const PlistCFType& key : all.dict_keys())
        keys << key.CFStringQString() + "=" + all.get(key).toString();
    EXPECT_EQ(keys, (QStringList{"RestoreSystemFiles=1", "RestorePreserveSettings=1", "RestoreShouldReboot=1",
                        "RestoreDontCopyBackup=1", "RemoveItemsNotRestored=0", "Password=pw"}))
        << keys.join(", ").toStdString();
}

TEST(Backup2Texts, MessagesOfFailedRuns)
{
    const QString restart = "Please restart your iPhone to try again.";
    const QString attach = "Error attaching to device. Please Keep your iPhone connected and active.";
    struct Row {
        backup2tool_op op;
        int result;
        QString text;
        QString message;
    };
    // Blank text counts as none and gives the plain restart message with the code unchanged. A
    // recognised text, whatever its capitals, picks both code and advice, so result 1 turns into
    // -10 or -36 and 105 into -37, with the text added after two line breaks.
    const QList<Row> rows = {
        {backup2tool_op_backup, 5, "", "error code:5. " + restart},
        {backup2tool_op_backup, 5, "  \n ", "error code:5. " + restart},
        {backup2tool_op_backup, 1, "Could only send 3 bytes", "error code:-10. " + attach + "<br/><br/>Could only send 3 bytes"},
        {backup2tool_op_backup, 1, "could not receive", "error code:-10. " + attach + "<br/><br/>could not receive"},
        {backup2tool_op_restore, 1, "INSUFFICIENT FREE space",
            "error code:-36. Insufficient free disk space on device to back up. Not enough free disk space on your "
            "Device.<br/><br/>INSUFFICIENT FREE space"},
        {backup2tool_op_backup, 100, "",  "error code:100. " + restart},
        {backup2tool_op_backup, 105, "find my iphone MUST be disabled",
            "error code:-37. Please follow this tutorial to disable \"Find my iPhone\" first and then restart your iPhone "
            "to try again.<br/><br/>find my iphone MUST be disabled"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(g_backup2ErrorMessage(row.op, row.result, row.text), row.message) << row.text.toStdString();
}

TEST(Backup2Texts, TheTutorialLinkNeedsAWebHost)
{
    ::unsetenv("LARKSPINDLE_WEB_HOST");
    // With no host there is nothing to link to, so the bare words come back without an anchor.
    EXPECT_EQ(g_backup2FindMyTutorialLink(), "this tutorial");
    ::setenv("LARKSPINDLE_WEB_HOST", "127.0.0.1:8080", 1);
    // The host was set after the first call, so it has to be read on each call; a value remembered
    // from before would still give the bare words. The variable is cleared again at the end
    // because it belongs to the whole process and would reach later tests.
    EXPECT_EQ(g_backup2FindMyTutorialLink(),
        "<a href=\"http://127.0.0.1:8080/disable_find_my_iphone.php?pid=" + AppSettings::productId()
            + "\">this tutorial</a>");
    ::unsetenv("LARKSPINDLE_WEB_HOST");
}
