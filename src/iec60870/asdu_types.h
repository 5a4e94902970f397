#pragma once
// Type identifications and causes of transmission of IEC 60870-5-101/104,
// by their standard names, and the one table of cause names.

#include <cstdint>

namespace orvo::iec60870 {

// ---- type identifications ----

// Process information in monitor direction.
constexpr uint8_t M_SP_NA_1 = 1;   // single point
constexpr uint8_t M_SP_TA_1 = 2;   // single point, CP24Time2a
constexpr uint8_t M_DP_NA_1 = 3;   // double point
constexpr uint8_t M_DP_TA_1 = 4;   // double point, CP24Time2a
constexpr uint8_t M_ST_NA_1 = 5;   // step position
constexpr uint8_t M_ST_TA_1 = 6;   // step position, CP24Time2a
constexpr uint8_t M_BO_NA_1 = 7;   // bitstring of 32 bits
constexpr uint8_t M_BO_TA_1 = 8;   // bitstring of 32 bits, CP24Time2a
constexpr uint8_t M_ME_NA_1 = 9;   // measured value, normalised
constexpr uint8_t M_ME_TA_1 = 10;  // measured value, normalised, CP24Time2a
constexpr uint8_t M_ME_NB_1 = 11;  // measured value, scaled
constexpr uint8_t M_ME_TB_1 = 12;  // measured value, scaled, CP24Time2a
constexpr uint8_t M_ME_NC_1 = 13;  // measured value, short floating point
constexpr uint8_t M_ME_TC_1 = 14;  // measured value, short floating point, CP24Time2a
constexpr uint8_t M_IT_NA_1 = 15;  // integrated totals
constexpr uint8_t M_IT_TA_1 = 16;  // integrated totals, CP24Time2a
constexpr uint8_t M_EP_TA_1 = 17;  // protection event, CP24Time2a
constexpr uint8_t M_EP_TB_1 = 18;  // packed start events of protection, CP24Time2a
constexpr uint8_t M_EP_TC_1 = 19;  // packed output circuits of protection, CP24Time2a
constexpr uint8_t M_PS_NA_1 = 20;  // packed single points with status change detection
constexpr uint8_t M_ME_ND_1 = 21;  // measured value, normalised, without quality
constexpr uint8_t M_SP_TB_1 = 30;  // single point, CP56Time2a
constexpr uint8_t M_DP_TB_1 = 31;  // double point, CP56Time2a
constexpr uint8_t M_ST_TB_1 = 32;  // step position, CP56Time2a
constexpr uint8_t M_BO_TB_1 = 33;  // bitstring of 32 bits, CP56Time2a
constexpr uint8_t M_ME_TD_1 = 34;  // measured value, normalised, CP56Time2a
constexpr uint8_t M_ME_TE_1 = 35;  // measured value, scaled, CP56Time2a
constexpr uint8_t M_ME_TF_1 = 36;  // measured value, short floating point, CP56Time2a
constexpr uint8_t M_IT_TB_1 = 37;  // integrated totals, CP56Time2a
constexpr uint8_t M_EP_TD_1 = 38;  // protection event, CP56Time2a
constexpr uint8_t M_EP_TE_1 = 39;  // packed start events of protection, CP56Time2a
constexpr uint8_t M_EP_TF_1 = 40;  // packed output circuits of protection, CP56Time2a

// Process information in control direction.
constexpr uint8_t C_SC_NA_1 = 45;  // single command
constexpr uint8_t C_DC_NA_1 = 46;  // double command
constexpr uint8_t C_RC_NA_1 = 47;  // regulating step command
constexpr uint8_t C_SE_NA_1 = 48;  // setpoint, normalised
constexpr uint8_t C_SE_NB_1 = 49;  // setpoint, scaled
constexpr uint8_t C_SE_NC_1 = 50;  // setpoint, short floating point
constexpr uint8_t C_BO_NA_1 = 51;  // bitstring of 32 bits
// The same with CP56Time2a (IEC 104 only).
constexpr uint8_t C_SC_TA_1 = 58;
constexpr uint8_t C_DC_TA_1 = 59;
constexpr uint8_t C_RC_TA_1 = 60;
constexpr uint8_t C_SE_TA_1 = 61;
constexpr uint8_t C_SE_TB_1 = 62;
constexpr uint8_t C_SE_TC_1 = 63;
constexpr uint8_t C_BO_TA_1 = 64;
// What a time tag adds to a command's type identification.
constexpr uint8_t kTimeTaggedOffset = C_SC_TA_1 - C_SC_NA_1;

// System information.
constexpr uint8_t M_EI_NA_1 = 70;   // end of initialisation
constexpr uint8_t C_IC_NA_1 = 100;  // interrogation
constexpr uint8_t C_CI_NA_1 = 101;  // counter interrogation
constexpr uint8_t C_RD_NA_1 = 102;  // read
constexpr uint8_t C_CS_NA_1 = 103;  // clock synchronisation
constexpr uint8_t C_TS_NA_1 = 104;  // test
constexpr uint8_t C_RP_NA_1 = 105;  // reset process
constexpr uint8_t C_CD_NA_1 = 106;  // delay acquisition
constexpr uint8_t C_TS_TA_1 = 107;  // test with CP56Time2a (IEC 104 only)

// Parameters in control direction.
constexpr uint8_t P_ME_NA_1 = 110;  // parameter of measured value, normalised
constexpr uint8_t P_ME_NB_1 = 111;  // parameter of measured value, scaled
constexpr uint8_t P_ME_NC_1 = 112;  // parameter of measured value, short floating point
constexpr uint8_t P_AC_NA_1 = 113;  // parameter activation

// Fixed test bit pattern of the test command (104).
constexpr uint16_t FBP_TEST = 0x55AA;

// Integrated totals as short floats, from the private range some 101
// outstations use: the value in the first four octets of a five-octet (206)
// or twelve-octet (207) element.
constexpr uint8_t M_IT_FLOAT_206 = 206;
constexpr uint8_t M_IT_FLOAT_207 = 207;

// ---- causes of transmission ----

// The cause proper is the low six bits of the cause octet.
constexpr uint8_t COT_CAUSE_MASK = 0x3F;
constexpr uint8_t COT_NEGATIVE = 0x40;  // P/N bit: a negative confirmation
constexpr uint8_t COT_TEST = 0x80;      // T bit: sent for test

constexpr uint8_t COT_PERIODIC = 1;
constexpr uint8_t COT_BACKGROUND = 2;
constexpr uint8_t COT_SPONTANEOUS = 3;
constexpr uint8_t COT_INITIALISED = 4;
constexpr uint8_t COT_REQUEST = 5;
constexpr uint8_t COT_ACTIVATION = 6;
constexpr uint8_t COT_ACT_CON = 7;
constexpr uint8_t COT_DEACTIVATION = 8;
constexpr uint8_t COT_DEACT_CON = 9;
constexpr uint8_t COT_ACT_TERM = 10;
constexpr uint8_t COT_RETURN_REMOTE = 11;
constexpr uint8_t COT_RETURN_LOCAL = 12;
constexpr uint8_t COT_FILE_TRANSFER = 13;
constexpr uint8_t COT_INTERROGATED = 20;          // station interrogation
constexpr uint8_t COT_INTERROGATED_GROUP_1 = 21;  // .. group 16 is 36
constexpr uint8_t COT_INTERROGATED_GROUP_16 = 36;
constexpr uint8_t COT_COUNTER_INTERROGATED = 37;  // general counter interrogation
constexpr uint8_t COT_COUNTER_GROUP_1 = 38;       // .. group 4 is 41
constexpr uint8_t COT_COUNTER_GROUP_4 = 41;
constexpr uint8_t COT_UNKNOWN_TYPE = 44;
constexpr uint8_t COT_UNKNOWN_CAUSE = 45;
constexpr uint8_t COT_UNKNOWN_COMMON_ADDRESS = 46;
constexpr uint8_t COT_UNKNOWN_OBJECT_ADDRESS = 47;

// Qualifier of interrogation: station interrogation.
constexpr uint8_t QOI_STATION = 20;

// The name of a cause (the P/N and T bits are ignored), as point tables and
// decoded lines show it; empty for a cause without a name.
const char* CauseName(uint8_t cause);
// The cause of a command's confirmation in the words of a refusal line: the
// confirmations carry their positive or negative name, the terminations and
// the "unknown ..." causes their name, and any other cause is a plain
// "否定确认". `cause` is the six-bit cause, `negative` the P/N bit.
const char* ConfirmationCauseName(int cause, bool negative);
// The name of a control-direction type (45-51, 58-64, 100-107, 110-113), as
// the command lines show it; empty for any other type.
const char* CommandTypeName(uint8_t ti);

}  // namespace orvo::iec60870
