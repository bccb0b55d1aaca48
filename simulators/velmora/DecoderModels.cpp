/*
 * Holds the simulated decoders in two maps guarded by one mutex. The add calls register decoders,
 * deliver routes each track stream to the DCC or mfx path by its format, and getLines reads the
 * resulting state. Both delivery paths decode the stream before taking the lock, then update every
 * matching decoder under it.
 */
#include "simulators/velmora/DecoderModels.h"

#include "simulators/velmora/DccDecoder.h"
#include "simulators/velmora/MfxDecoder.h"

#include <cstdio>

namespace velmora {

bool DecoderModels::addDcc(uint32_t address) {
    // Zero and anything above 10239 are refused; 1 to 127 become short and 128 upward long.
    if (address == 0 || address > highestLongAddress) return false;
    std::lock_guard<std::mutex> lock(mutex);
    if (dcc.count(address) != 0) return false;
    Dcc decoder;
    decoder.address = address;
    decoder.longAddress = address > highestShortAddress;
    dcc[address] = decoder;
    return true;
}

bool DecoderModels::addMfx(uint32_t uid) {
    std::lock_guard<std::mutex> lock(mutex);
    // emplace leaves an existing entry untouched and reports false for it.
    return mfx.emplace(uid, Mfx()).second;
}

void DecoderModels::deliver(const TrackStream& stream) {
    switch (stream.getFormat()) {
    case DCC:
        deliverDcc(stream);
        break;
    case MFX:
        deliverMfx(stream);
        break;
    default:
        break;
    }
}

void DecoderModels::deliverDcc(const TrackStream& stream) {
    const DccPacket packet = decodeDcc(stream);
    // Idle and accessory packets, and broken ones, are to no locomotive decoder.
    if (packet.kind == DccPacket::INVALID || packet.kind == DccPacket::IDLE ||
        packet.kind == DccPacket::BASIC_ACCESSORY) {
        return;
    }
    std::lock_guard<std::mutex> lock(mutex);
    for (auto& entry : dcc) {
        Dcc& decoder = entry.second;
        // The form must match too: a short address 3 and a long address 3 are different decoders.
        if (decoder.address != packet.address || decoder.longAddress != packet.longAddress) continue;
        // Any packet to this decoder, of any kind, replaces lastPacket, so another packet in
        // between breaks a pair of writes.
        const bool twin = decoder.lastPacket == packet.bytes;
        decoder.lastPacket = packet.bytes;
        // A repeated write takes effect again, to the same value.
        if (packet.kind != DccPacket::CV_WRITE || !twin) continue;
        // For example, two identical writes of CV 29: the first only records lastPacket, the
        // second stores the value, and a third identical one stores it again.
        decoder.cvs[packet.cv] = packet.value;
        // The map key stays the address the decoder was added at; only its current address moves.
        if (packet.cv == 1 && !decoder.longAddress && packet.value >= 1 &&
            packet.value <= highestShortAddress) {
            decoder.address = packet.value;
        }
    }
}

void DecoderModels::deliverMfx(const TrackStream& stream) {
    const MfxPacket packet = decodeMfx(stream);
    std::lock_guard<std::mutex> lock(mutex);
    if (packet.kind == MfxPacket::NADR) {
        auto found = mfx.find(packet.uid);
        // An assignment to an id with no added decoder is ignored.
        if (found == mfx.end()) return;
        found->second.assigned = true;
        found->second.address = packet.newAddress;
    } else if (packet.kind == MfxPacket::SPEED_FKT) {
        for (auto& entry : mfx) {
            Mfx& decoder = entry.second;
            if (!decoder.assigned || decoder.address != packet.address) continue;
            // Functions past F15 are dropped; a shorter field leaves the higher functions as they
            // were.
            for (size_t k = 0; k < packet.functions.size() && k < mfxFunctions; ++k)
                decoder.functions[k] = packet.functions[k];
        }
    }
}

std::vector<std::string> DecoderModels::getLines() const {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<std::string> lines;
    for (const auto& entry : dcc) {
        std::string line =
            "dcc " + std::to_string(entry.first) + " address " + std::to_string(entry.second.address) + " cv";
        for (const auto& cv : entry.second.cvs)
            line += " " + std::to_string(cv.first) + "=" + std::to_string(cv.second);
        if (entry.second.cvs.empty()) line += " none";
        lines.push_back(line);
    }
    for (const auto& entry : mfx) {
        char uid[12];
        std::snprintf(uid, sizeof uid, "%08X", entry.first);
        const Mfx& decoder = entry.second;
        std::string line = std::string("mfx ") + uid + " address " +
                           (decoder.assigned ? std::to_string(decoder.address) : "none") + " functions ";
        std::string on;
        for (size_t k = 0; k < decoder.functions.size(); ++k)
            if (decoder.functions[k]) on += (on.empty() ? "" : ",") + std::to_string(k);
        lines.push_back(line + (on.empty() ? "none" : on));
    }
    return lines;
}

} // namespace velmora
