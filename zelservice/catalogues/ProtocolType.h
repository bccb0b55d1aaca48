#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "vorn/core/Pointer.h"

// The family of a track protocol. The track signal generation picks its encoder by it and the
// locomotive memory keys by it, so the values are fixed.
enum ProtocolType : unsigned int { MOTOROLA = 0, DCC = 1, MFX = 2 };

// Throws ZelException 27 ("protocol is invalid").
[[noreturn]] void throwUnknownProtocol();

// The catalogue row of an id, compared byte for byte: no trimming, no case folding.
template <class Row, std::size_t N> const Row& findProtocolRow(const Row (&rows)[N], const std::string& id) {
    for (const Row& row : rows) {
        if (id == row.id) {
            return row;
        }
    }
    throwUnknownProtocol();
}

// A counted array of new protocol objects, one per catalogue row, in row order.
template <class Protocol, class Row, std::size_t N>
vorn::Pointer<vorn::Pointer<Protocol>> buildProtocolCatalogue(const Row (&rows)[N]) {
    vorn::Pointer<vorn::Pointer<Protocol>> all = vorn::DynamicPointer<vorn::Pointer<Protocol>>(
        new vorn::Pointer<Protocol>[N], static_cast<int32_t>(N));
    for (std::size_t i = 0; i < N; ++i) {
        *all[static_cast<int32_t>(i)] = vorn::DynamicPointer<Protocol>(new Protocol(rows[i].id));
    }
    return all;
}
