#pragma once

#include <QByteArray>

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace qv::test {

// Bytes given one by one, for hand-made units and start codes.
inline QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

// Writes the bits of a NAL unit payload, for hand-made parameter sets and slice headers.
class BitWriter {
public:
    // Fields wider than 64 bits (zero runs such as a sub-layer's 88 profile bits) have zeros above bit 63.
    void u(int n, std::uint64_t value)
    {
        for (int k = n - 1; k >= 0; --k)
            bits_.push_back(k < 64 && ((value >> k) & 1u));
    }
    void ue(std::uint64_t value)
    {
        const std::uint64_t coded = value + 1;
        int width = 0;
        while ((coded >> width) > 1)
            ++width;
        u(width, 0);
        u(width + 1, coded);
    }
    // The payload with the stop bit and byte alignment, emulation prevention inserted, after
    // the given 2-byte NAL unit header.
    QByteArray nalUnit(unsigned char header0, unsigned char header1 = 0x01) const
    {
        std::vector<bool> bits = bits_;
        bits.push_back(true);
        while (bits.size() % 8)
            bits.push_back(false);
        QByteArray out;
        out.append(char(header0)).append(char(header1));
        int zeros = 0;
        for (std::size_t i = 0; i < bits.size(); i += 8) {
            unsigned char byte = 0;
            for (int k = 0; k < 8; ++k)
                byte = (byte << 1) | (bits[i + k] ? 1 : 0);
            if (zeros >= 2 && byte <= 3) {
                out.append(char(3));
                zeros = 0;
            }
            out.append(char(byte));
            zeros = byte == 0 ? zeros + 1 : 0;
        }
        return out;
    }

private:
    std::vector<bool> bits_;
};

} // namespace qv::test
