// The lab's name server: answers A and AAAA queries for the names given on the command line with
// their addresses in the order given, and says "no such name" to everything else, so the client's
// lookups really fail while its link is down.
// Usage: dns_responder LISTEN_ADDRESS NAME=ADDRESS[,ADDRESS...]...
#include <arpa/inet.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

// Builds a table of lower-case names from the arguments, then loops over a UDP socket on port 53,
// handling one datagram at a time. Each packet goes through readQuestion, which finds the name,
// the type and the offset where the question ends; answer uses that offset to reuse the query's
// own bytes as the start of the reply. The table is filled before the socket is bound and only
// read afterwards. A packet whose question cannot be read gets no reply.
constexpr uint16_t kTypeA = 1;
constexpr uint16_t kTypeAaaa = 28;

// A name's addresses in the order they are answered, as the bytes of each record's data.
struct Addresses {
    std::vector<std::vector<uint8_t>> ipv4;
    std::vector<std::vector<uint8_t>> ipv6;
};
constexpr size_t kHeaderSize = 12;

struct Question {
    std::string name;
    uint16_t type = 0;
    size_t end = 0;  // offset just past the question
};

// Walks the length-prefixed labels from offset 12 and joins them with dots. With the bytes 3 'l'
// 'a' 'b' 0 the loop stops at offset 16; the type is read from 17 and 18, the class takes 19 and
// 20, and end is 21.
std::optional<Question> readQuestion(const std::vector<uint8_t>& packet) {
    Question question;
    size_t at = kHeaderSize;
    while (at < packet.size() && packet[at] != 0) {
        const size_t length = packet[at];
        // A label holds at most 63 bytes; larger length values include compression pointers, which
        // are not followed. The second test keeps the next length byte inside the packet as well
        // as the label.
        if (length > 63 || at + 1 + length >= packet.size()) {
            return std::nullopt;
        }
        if (!question.name.empty()) {
            question.name += '.';
        }
        for (size_t i = 0; i < length; ++i) {
            question.name += static_cast<char>(std::tolower(packet[at + 1 + i]));
        }
        at += 1 + length;
    }
    // Needs the closing zero byte plus two bytes each of type and class, so the reads below stay
    // in bounds.
    if (at + 5 > packet.size()) {
        return std::nullopt;
    }
    question.type = static_cast<uint16_t>(packet[at + 1] << 8 | packet[at + 2]);
    question.end = at + 5;
    return question;
}

std::vector<uint8_t> answer(const std::vector<uint8_t>& query, const Question& question,
                            const std::map<std::string, Addresses>& names) {
    // Copying stops at the question's end, so the id and the name's original letter case return to
    // the client, while additional records after the question are dropped.
    std::vector<uint8_t> reply(query.begin(), query.begin() + static_cast<long>(question.end));
    const auto found = names.find(question.name);
    const bool known = found != names.end();
    static const std::vector<std::vector<uint8_t>> kNone;
    // A known name asked for another type, or for a family it has no address in, gets zero answers
    // with a success status, not NXDOMAIN.
    const auto& records = !known                       ? kNone
                          : question.type == kTypeA    ? found->second.ipv4
                          : question.type == kTypeAaaa ? found->second.ipv6
                                                       : kNone;
    reply[2] = 0x81;                 // a response, recursion desired echoed
    reply[3] = known ? 0x80 : 0x83;  // recursion available; NXDOMAIN for unknown names
    reply[6] = 0;
    reply[7] = static_cast<uint8_t>(records.size());  // answer count
    // The authority and additional counts must be zero because those sections were not copied.
    reply[8] = reply[9] = reply[10] = reply[11] = 0;
    for (const auto& data : records) {
        // 0xc0 0x0c is a compression pointer to offset 12, the question's name. Then come the
        // type, class IN, a lifetime of 5 seconds and the data length, 4 or 16.
        const uint8_t record[] = {0xc0, 0x0c, 0, static_cast<uint8_t>(question.type), 0, 1, 0, 0,
                                  0,    5,    0, static_cast<uint8_t>(data.size())};
        reply.insert(reply.end(), std::begin(record), std::end(record));
        reply.insert(reply.end(), data.begin(), data.end());
    }
    return reply;
}

// "ADDRESS[,ADDRESS...]" into the name's records; false on an address of neither family.
bool readAddresses(const std::string& list, Addresses& addresses) {
    size_t start = 0;
    while (start <= list.size()) {
        // At the last item find gives npos, which min turns into the list's size; start then
        // passes the size and the loop ends. An empty item, as after a trailing comma, fails both
        // parses and rejects the list.
        const size_t comma = std::min(list.find(',', start), list.size());
        const std::string text = list.substr(start, comma - start);
        uint8_t bytes[16];
        if (inet_pton(AF_INET, text.c_str(), bytes) == 1) {
            addresses.ipv4.emplace_back(bytes, bytes + 4);
        } else if (inet_pton(AF_INET6, text.c_str(), bytes) == 1) {
            addresses.ipv6.emplace_back(bytes, bytes + 16);
        } else {
            return false;
        }
        start = comma + 1;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: dns_responder LISTEN_ADDRESS NAME=ADDRESS[,ADDRESS...]...\n";
        return 2;
    }
    std::map<std::string, Addresses> names;
    for (int i = 2; i < argc; ++i) {
        const std::string entry = argv[i];
        const auto equals = entry.find('=');
        Addresses addresses;
        if (equals == std::string::npos || !readAddresses(entry.substr(equals + 1), addresses)) {
            std::cerr << "dns responder: bad entry " << entry << "\n";
            return 2;
        }
        std::string name = entry.substr(0, equals);
        // readQuestion lowers the queried name too, so lookups ignore case.
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        // A name given twice keeps only its last entry's addresses.
        names[name] = addresses;
    }
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(53);
    inet_pton(AF_INET, argv[1], &local.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        std::cerr << "dns responder: cannot bind\n";
        return 1;
    }
    std::cout << "dns responder: listening" << std::endl;
    for (;;) {
        std::vector<uint8_t> packet(512);
        sockaddr_in peer{};
        socklen_t peerSize = sizeof peer;
        const ssize_t size = recvfrom(fd, packet.data(), packet.size(), 0,
                                      reinterpret_cast<sockaddr*>(&peer), &peerSize);
        // The cast keeps the comparison signed, so a failed recvfrom (-1) is skipped too instead
        // of reaching resize.
        if (size < static_cast<ssize_t>(kHeaderSize)) {
            continue;
        }
        packet.resize(static_cast<size_t>(size));
        if (const auto question = readQuestion(packet)) {
            const auto reply = answer(packet, *question, names);
            sendto(fd, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&peer), peerSize);
        }
    }
}
