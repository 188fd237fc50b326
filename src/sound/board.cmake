# The sound board around the Z80: memory and ports, timers, latches, catch-up
# and the output ring. It needs the Z80 core and the chip adapter.
if(TARGET kv_z80 AND TARGET kv_sound_chip)
  set(SOUND_DIR ${CMAKE_CURRENT_LIST_DIR})
  kv_library(kv_sound SOURCES ${SOUND_DIR}/sound_cpu.cpp ${SOUND_DIR}/sound_board.cpp
    LIBS kv_common kv_z80 kv_sound_chip)

  # The Z80 programs of the tests and the benchmark, assembled from source.
  find_program(Z80ASM z80asm REQUIRED)
  function(kv_sound_z80_program name)
    set(source ${SOUND_DIR}/tests/z80/${name}.asm)
    set(binary ${CMAKE_CURRENT_BINARY_DIR}/z80/${name}.bin)
    add_custom_command(OUTPUT ${binary}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/z80
      COMMAND ${Z80ASM} -i ${source} -o ${binary}
      DEPENDS ${source}
      COMMENT "Assembling the Z80 program ${name}")
    add_custom_target(${name}_z80 DEPENDS ${binary})
    set(${name}_BIN ${binary} PARENT_SCOPE)
  endfunction()
  kv_sound_z80_program(board_driver)
  kv_sound_z80_program(board_bench)

  kv_test(board_test
    SOURCES ${SOUND_DIR}/tests/board_memory_test.cpp ${SOUND_DIR}/tests/board_timing_test.cpp
            ${SOUND_DIR}/tests/board_program_test.cpp ${SOUND_DIR}/tests/board_catch_up_test.cpp
            ${SOUND_DIR}/tests/board_fixture.cpp
    LIBS kv_sound)
  add_dependencies(board_test board_driver_z80 board_bench_z80)
  target_compile_definitions(board_test PRIVATE BOARD_DRIVER_BIN="${board_driver_BIN}"
                                                BOARD_BENCH_BIN="${board_bench_BIN}")

  kv_benchmark(board_bench SOURCES ${SOUND_DIR}/tests/board_bench.cpp LIBS kv_sound)
  if(TARGET board_bench)
    add_dependencies(board_bench board_bench_z80)
    target_compile_definitions(board_bench PRIVATE BOARD_BENCH_BIN="${board_bench_BIN}")
  endif()
endif()
