// Which xray this program runs, kept in the engine's private runtime directory for as long as it
// runs: a program that died without ending it (its tether gone too, or an earlier version) left
// it holding vorn_vpn0, and the next program's start-up repair ends it by this record, by id and
// start time, never by name, and only when the program that started it is gone.
#pragma once

#include <optional>
#include <string>

#include "host/process_identity.h"

struct EngineRecord {
    // The program that started xray.
    ProcessIdentity owner;
    ProcessIdentity xray;

    bool operator==(const EngineRecord&) const = default;
};

// Replaces the record at `path` (a private file of ours, see runtime_files); false when it
// cannot be written.
bool WriteEngineRecord(const std::string& path, const EngineRecord& record);

// The record at `path`; nullopt when there is none (an empty path names none), or it is not a
// regular file of ours, or any of its four values is missing or not a number.
std::optional<EngineRecord> ReadEngineRecord(const std::string& path);
