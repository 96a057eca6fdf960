// The abstract message writer that every output of the message store implements: a local
// database, text, CSV, HTML and PDF files.
//
// Protocol: construct; init() once; write() once per record, in the order the caller chose;
// uninit() once; destroy. Failures are thrown as std::runtime_error with a UTF-8 text for the
// user. When init() or write() throws, or the job is cancelled, the caller destroys the writer
// without uninit(), and the writer's destructor (or its own abandon operation) drops or removes
// what was written.
#pragma once

template <typename T>
class AbsFormatExport {
public:
    virtual ~AbsFormatExport() = default;
    virtual void init() = 0;
    virtual void write(T& record) = 0;
    virtual void uninit() = 0;
};
