#include "host/engine_record.h"

#include <charconv>
#include <map>
#include <sstream>
#include <string_view>

#include "host/runtime_files.h"

namespace {

// Far more than a record holds: a larger file is not one of ours.
constexpr std::size_t kMaxRecordBytes = 512;

template <class Number>
std::optional<Number> NumberIn(const std::map<std::string, std::string>& values,
                               const std::string& key) {
    const auto found = values.find(key);
    if (found == values.end()) {
        return std::nullopt;
    }
    const std::string& text = found->second;
    Number number{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return number;
}

std::optional<ProcessIdentity> IdentityIn(const std::map<std::string, std::string>& values,
                                          const std::string& prefix) {
    const auto pid = NumberIn<pid_t>(values, prefix + "_pid");
    const auto start = NumberIn<unsigned long long>(values, prefix + "_start");
    if (!pid || !start || *pid < 1) {
        return std::nullopt;
    }
    return ProcessIdentity{*pid, *start};
}

}  // namespace

bool WriteEngineRecord(const std::string& path, const EngineRecord& record) {
    std::ostringstream text;
    text << "owner_pid=" << record.owner.pid << "\nowner_start=" << record.owner.start_time
         << "\nxray_pid=" << record.xray.pid << "\nxray_start=" << record.xray.start_time << "\n";
    return runtime_files::ReplaceWithPrivateFile(path, text.str());
}

std::optional<EngineRecord> ReadEngineRecord(const std::string& path) {
    const std::string text = runtime_files::ReadTail(path, kMaxRecordBytes + 1);
    if (text.empty() || text.size() > kMaxRecordBytes) {
        return std::nullopt;
    }
    std::map<std::string, std::string> values;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos) {
            values[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    const auto owner = IdentityIn(values, "owner");
    const auto xray = IdentityIn(values, "xray");
    if (!owner || !xray) {
        return std::nullopt;
    }
    return EngineRecord{*owner, *xray};
}
