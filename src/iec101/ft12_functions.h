#pragma once
// Function codes of the FT1.2 link control field (its low four bits).

#include <cstdint>

namespace orvo::ft12 {

// Sent by the primary station (PRM = 1).
constexpr int FN_RESET_LINK = 0;
constexpr int FN_TEST_LINK = 2;
constexpr int FN_USER_DATA_CONFIRMED = 3;
constexpr int FN_REQUEST_STATUS = 9;
constexpr int FN_REQUEST_CLASS1 = 10;
constexpr int FN_REQUEST_CLASS2 = 11;

// Answered by the secondary station (PRM = 0).
constexpr int FN_ACK = 0;
constexpr int FN_NACK = 1;
constexpr int FN_NO_DATA = 9;
constexpr int FN_STATUS_OF_LINK = 11;

constexpr uint8_t CONTROL_PRM = 0x40;

}  // namespace orvo::ft12
