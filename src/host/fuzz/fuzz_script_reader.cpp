// Feeds arbitrary bytes to the scripted-input reader as a file's contents.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "host/script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A read-only memory stream: the reader sees exactly these bytes, NULs included.
    std::FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "r");
    if (file == nullptr) return 0;

    script_events events;
    script_failure failure;
    const int status = host_read_script(file, events, failure);
    std::fclose(file);

    // What the reader hands on must be self-consistent whatever it read.
    if (status == 0 && failure.fault != script_fault::none) __builtin_trap();
    if (status != 0 && failure.fault == script_fault::unknown_button &&
        (failure.button.empty() || failure.button.size() > 199 || failure.line < 1))
        __builtin_trap();
    if (events.size() > size) __builtin_trap();  // every event needs at least a digit and a name
    return 0;
}
