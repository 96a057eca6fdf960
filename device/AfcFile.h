// One file opened on the phone's file service. Its client belongs to the mobiledevice_afc that
// opened it: close (or destroy) the file before that handle's service is closed.
#pragma once

#include <libimobiledevice/afc.h>

#include <cstdint>

class AfcFile
{
public:
    AfcFile();
    ~AfcFile();
    AfcFile(const AfcFile&) = delete;
    AfcFile& operator=(const AfcFile&) = delete;

    bool isOpen() const;
    // Up to len bytes; fewer near the end, 0 at the end; -1 when not open or the read fails.
    int read(char* data, int len);
    // The count the library reports as sent, which may be less than len (the rest was not
    // written: send it again); -1 when not open or the phone refused the write.
    int write(const char* data, int len);
    // afc_file_lock's result (0 on success); 1 when not open.
    int lock(afc_lock_op_t op);
    // Closes the file on the phone when open; false when the phone reported a failure, which
    // for a file being written may mean its last data did not arrive.
    bool close();

    // Not owned; null when not open.
    afc_client_t client = nullptr;
    // The library's handle; 0 when not open.
    uint64_t handle = 0;
};
