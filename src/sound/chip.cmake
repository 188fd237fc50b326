# The chip adapter: korvane_ym over the YM2610 model, and the mix into sound frames.
kv_library(kv_sound_chip SOURCES ${CMAKE_CURRENT_LIST_DIR}/sound_chip.cpp LIBS kv_ym2610)
kv_test(sound_chip_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/sound_chip_test.cpp LIBS kv_sound_chip)
kv_benchmark(sound_chip_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/sound_chip_bench.cpp LIBS kv_sound_chip)
