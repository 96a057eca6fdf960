/*
 * Copies the database into the cache folder first, as the reader is made for that folder, then
 * fills the model.
 */
#include "ProbeJob.h"

#include "MessageDbReader.h"
#include "ProbeMessageDb.h"

QList<_MsgMessage*> g_probeReadAllMessages(const QString& db, const QDir& cache, const _CountryInfo& country, MsgData& model)
{
    g_probeCopyIntoCache(db, cache);
    const std::unique_ptr<AbsIOSMessageDb> reader = g_messageDbReader(cache, country, false);
    reader->messages(model, 0);
    return model.messages();
}
