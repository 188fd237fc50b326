// Recording stand-ins for the bus, sound and video operations that the I/O
// ports call, so the ports can be tested on their own.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

struct fake_call {
    std::string operation;
    int value;  // the argument, or -1 for an operation without one

    bool operator==(const fake_call&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const fake_call& call) {
    return out << call.operation << "(" << call.value << ")";
}

// Every call, in order.
extern std::vector<fake_call> fake_calls;

// What sound_read_reply answers.
extern uint8_t fake_sound_reply;

void fake_clear();
