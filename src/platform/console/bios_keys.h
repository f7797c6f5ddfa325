// The BIOS key pairs, each named once: the character code of a key that has one (its scan
// code is 0 here, as the program reads it), the scan code of an extended key (character 0).
#pragma once
#include <cstdint>

// Character codes.
constexpr uint8_t BackspaceChar = 8;
constexpr uint8_t TabChar = 9;
constexpr uint8_t EnterChar = 13;
constexpr uint8_t EscChar = 27;

// Scan codes of the extended keys.
constexpr uint8_t CtrlAtScan = 0x03;  // Ctrl+@ comes as an extended key
constexpr uint8_t F1Scan = 0x3B, F2Scan = 0x3C, F3Scan = 0x3D, F4Scan = 0x3E, F5Scan = 0x3F;
constexpr uint8_t F6Scan = 0x40, F7Scan = 0x41, F8Scan = 0x42, F9Scan = 0x43, F10Scan = 0x44;
constexpr uint8_t F11Scan = 0x85, F12Scan = 0x86;
constexpr uint8_t ShiftF1Scan = 0x54, ShiftF2Scan = 0x55, ShiftF3Scan = 0x56, ShiftF4Scan = 0x57;
constexpr uint8_t ShiftF5Scan = 0x58, ShiftF6Scan = 0x59, ShiftF7Scan = 0x5A, ShiftF8Scan = 0x5B;
constexpr uint8_t ShiftF9Scan = 0x5C, ShiftF10Scan = 0x5D, ShiftF11Scan = 0x87, ShiftF12Scan = 0x88;
constexpr uint8_t HomeScan = 0x47, UpScan = 0x48, PageUpScan = 0x49, LeftScan = 0x4B;
constexpr uint8_t RightScan = 0x4D, EndScan = 0x4F, DownScan = 0x50, PageDownScan = 0x51;
constexpr uint8_t InsertScan = 0x52, DeleteScan = 0x53;

// Alt+letter: the scan code of each letter key, from A to Z.
constexpr uint8_t AltLetterScans[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                        0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                        0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
constexpr uint8_t AltXScan = AltLetterScans['X' - 'A'];

// The function keys by number, 1 to 12.
constexpr uint8_t FunctionScans[12] = {F1Scan, F2Scan, F3Scan, F4Scan,  F5Scan,  F6Scan,
                                       F7Scan, F8Scan, F9Scan, F10Scan, F11Scan, F12Scan};
constexpr uint8_t ShiftFunctionScans[12] = {ShiftF1Scan, ShiftF2Scan, ShiftF3Scan,  ShiftF4Scan,
                                            ShiftF5Scan, ShiftF6Scan, ShiftF7Scan,  ShiftF8Scan,
                                            ShiftF9Scan, ShiftF10Scan, ShiftF11Scan, ShiftF12Scan};
