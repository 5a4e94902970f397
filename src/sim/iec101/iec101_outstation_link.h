#pragma once
// The link function codes the files of the 101 outstation share.

#include <cstddef>
#include <cstdint>

namespace orvo::sim::outstation101 {

// Link functions.
inline constexpr uint8_t FN_RESET = 0;
inline constexpr uint8_t FN_TEST = 2;
inline constexpr uint8_t FN_USER_CONFIRMED = 3;
inline constexpr uint8_t FN_USER_UNCONFIRMED = 4;
inline constexpr uint8_t FN_REQUEST_STATUS = 9;
inline constexpr uint8_t FN_CLASS1 = 10;
inline constexpr uint8_t FN_CLASS2 = 11;
inline constexpr uint8_t S_ACK = 0;
inline constexpr uint8_t S_NACK = 1;
inline constexpr uint8_t S_USER_DATA = 8;
inline constexpr uint8_t S_NO_DATA = 9;
inline constexpr uint8_t S_STATUS = 11;
inline constexpr uint8_t S_NOT_IMPLEMENTED = 15;

// Room for information objects in one ASDU: a variable frame holds at most 255
// bytes from the control field on.
inline constexpr size_t kMaxObjectBytes = 230;

}  // namespace orvo::sim::outstation101
