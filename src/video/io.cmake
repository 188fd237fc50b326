# The I/O ports, system latches and calendar chip. The operations behind the
# latches, the sound command and reply and the watchdog come from the bus,
# sound and video libraries at the program's link; the tests link recording
# stand-ins for exactly those operations instead.
kv_library(kv_io SOURCES io.cpp rtc.cpp LIBS kv_common)

kv_test(io_test SOURCES tests/io_test.cpp tests/io_fakes.cpp LIBS kv_io)
kv_test(rtc_test SOURCES tests/rtc_test.cpp tests/io_fakes.cpp LIBS kv_io)
