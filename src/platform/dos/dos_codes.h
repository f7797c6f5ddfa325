// The result codes of the emulated DOS, each named once: what PendingIoError, SearchError and
// the path mapping report, and what the program above compares them with.
#pragma once
#include <cstdint>

// DOS function codes.
constexpr uint16_t FileNotFound = 2;
constexpr uint16_t PathNotFound = 3;
constexpr uint16_t TooManyOpenFiles = 4;
constexpr uint16_t AccessDenied = 5;
constexpr uint16_t OutOfMemory = 8;
constexpr uint16_t InvalidAccessCode = 12;
constexpr uint16_t DriveNotMapped = 15;
constexpr uint16_t AcrossDevices = 17;  // no rename can put a file in that one's place
constexpr uint16_t NoMoreFiles = 18;

// The file layer's own codes.
constexpr uint16_t DiskReadError = 100;
constexpr uint16_t DiskWriteError = 101;
constexpr uint16_t FileNotOpen = 103;
constexpr uint16_t NotOpenForInput = 104;
constexpr uint16_t NotOpenForOutput = 105;
constexpr uint16_t BadNumber = 106;

// Device errors, 150 and up.
constexpr uint16_t WriteProtected = 150;  // device error 0: the disk is write-protected
constexpr uint16_t GeneralFailure = 162;  // device error 12: anything the table does not name
