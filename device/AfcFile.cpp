/*
 * Passes file operations to libimobiledevice's AFC calls while client and handle are both set, and
 * turns most status codes into byte counts or a bool.
 */
#include "AfcFile.h"

AfcFile::AfcFile() = default;

AfcFile::~AfcFile()
{
    close();
}

bool AfcFile::isOpen() const
{
    return client && handle;
}

int AfcFile::read(char* data, int len)
{
    if (!isOpen() || len < 0)
        return -1;
    uint32_t count = 0;
    if (afc_file_read(client, handle, data, static_cast<uint32_t>(len), &count) != AFC_E_SUCCESS)
        return -1;
    return static_cast<int>(count);
}

int AfcFile::write(const char* data, int len)
{
    if (!isOpen() || len < 0)
        return -1;
    uint32_t count = 0;
    if (afc_file_write(client, handle, data, static_cast<uint32_t>(len), &count) != AFC_E_SUCCESS)
        return -1;
    return static_cast<int>(count);
}

int AfcFile::lock(afc_lock_op_t op)
{
    if (!isOpen())
        return 1;
    return afc_file_lock(client, handle, op);
}

bool AfcFile::close()
{
    if (!isOpen())
        return true;
    const bool closed = afc_file_close(client, handle) == AFC_E_SUCCESS;
    // Cleared even when the close failed, so a second close() or the destructor does not send the
    // same handle again.
    handle = 0;
    client = nullptr;
    return closed;
}
