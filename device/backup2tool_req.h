// One request to the mobilebackup2 client: a backup of the phone into its folder, or a restore
// of that folder to the phone, with the restore's options.
#pragma once

#include <QString>

enum backup2tool_op {
    backup2tool_op_backup = 0,
    backup2tool_op_restore = 1,
};

struct _backup2tool_req {
    explicit _backup2tool_req(backup2tool_op op)
        : op(op)
    {
    }

    backup2tool_op op;
    // Restore: send only the options whose values differ from the phone's own defaults.
    bool onlyChangedOptions = false;
    bool restoreSystemFiles = true;
    bool restoreShouldReboot = true;
    bool restoreDontCopyBackup = true;
    bool restorePreserveSettings = true;
    bool removeItemsNotRestored = false;
    // The backup password; sent only when not empty, and never logged.
    QString password;
};
