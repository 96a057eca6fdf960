/*
 * Runs the RC4 key schedule over a 256-byte permutation, then combines a copy of the data with the
 * key stream, leaving the caller's bytes alone.
 */
#include "Rc4.h"

#include <stdexcept>
#include <utility>

QByteArray g_rc4(const QByteArray& key, const QByteArray& data)
{
    // The key schedule takes an index modulo the key size, which would divide by zero.
    if (key.isEmpty())
        throw std::invalid_argument("RC4 needs a key of at least one byte");
    unsigned char state[256];
    for (int i = 0; i < 256; ++i)
        state[i] = static_cast<unsigned char>(i);
    // Key schedule.
    unsigned j = 0;
    for (int i = 0; i < 256; ++i) {
        // The cast keeps key bytes above 127 from being added as negative numbers.
        j = (j + state[i] + static_cast<unsigned char>(key.at(i % key.size()))) & 0xFF;
        std::swap(state[i], state[j]);
    }
    // Key stream, combined with the data.
    QByteArray out(data);
    unsigned i = 0;
    j = 0;
    for (int n = 0; n < out.size(); ++n) {
        i = (i + 1) & 0xFF;
        j = (j + state[i]) & 0xFF;
        std::swap(state[i], state[j]);
        out[n] = static_cast<char>(out.at(n) ^ state[(state[i] + state[j]) & 0xFF]);
    }
    return out;
}
